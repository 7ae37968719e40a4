/*
 * Sends a file system's messages both to the screen buffer and to the log.
 */
#include "file_recovery/fs/fs_messages.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/disk/screen_buffer.h"

#include <cstdarg>
#include <cstdio>

// Formats once into a single screen line, so text beyond SCREEN_BUFFER_LINE_SIZE - 1 characters is
// cut and both sinks get the same words; passing it through "%s" keeps a '%' in the text from
// being read as a format again.
void screen_and_log(uint32_t level, const char *format, ...)
{
    char text[SCREEN_BUFFER_LINE_SIZE];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    screen_buffer_add("%s", text);
    log_message(level, "%s", text);
}

void warn_geometry_mismatch(const disk_dev_t *disk, uint32_t heads, uint32_t secs_track, const char *fs)
{
    // Heads and sectors per track are compared separately, and each mismatch gives its own screen
    // and log warning; equal values print nothing.
    if (heads != disk->heads_per_cylinder) {
        screen_buffer_add("Warning: number of heads/cylinder mismatches %u (%s) != %u (HD)\n", heads, fs,
                          disk->heads_per_cylinder);
        log_message(LOG_LEVEL_WARNING, "heads/cylinder %u (%s) != %u (HD)\n", heads, fs, disk->heads_per_cylinder);
    }
    if (secs_track != disk->sectors_per_head) {
        screen_buffer_add("Warning: number of sectors per track mismatches %u (%s) != %u (HD)\n", secs_track, fs,
                          disk->sectors_per_head);
        log_message(LOG_LEVEL_WARNING, "sect/track %u (%s) != %u (HD)\n", secs_track, fs, disk->sectors_per_head);
    }
}

void set_blocksize_info(part_rec_t *partition, const char *fs)
{
    snprintf(partition->info, sizeof(partition->info),
             partition->sb_offset == 0 ? "%s, blocksize=%u" : "%s found using backup sector, blocksize=%u", fs,
             partition->blocksize);
}

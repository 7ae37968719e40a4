#include "file_recovery/carve/signature_index.h"

#include "file_recovery/carve/carve_road.h"
#include "file_recovery/carve/file_finish.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/carve/tar_header.h"
#include "file_recovery/disk/log.h"

#include <cstring>

bool tar_record_has_magic(const uint8_t *record)
{
    return memcmp(record + 257, "ustar\0", 6) == 0 || memcmp(record + 257, "ustar  \0", 8) == 0;
}

static bool is_tar(const format_desc_t *descriptor)
{
    // Asked for every block of every file: compared in place.
    const char *e = descriptor->extension;
    return e != nullptr && e[0] == 't' && e[1] == 'a' && e[2] == 'r' && e[3] == '\0';
}

bool header_guard_holds(const carved_file_t *file)
{
    const format_desc_t *d = file->stat != nullptr ? file->stat->descriptor : nullptr;
    return d != nullptr && d->header_guard != 0 && file->size <= d->header_guard;
}

bool walk_hold_refused(const carved_file_t *file)
{
    return file->inside_end != 0 && file->hold_seen == file->inside_end && file->hold_taken == 0;
}

bool file_walk_holds(const carved_file_t *file, const uint8_t *previous, const uint8_t *block, uint32_t blocksize)
{
    if (file->stat == nullptr || file->inside_end == 0 || walk_hold_refused(file))
        return false;
    if (file->size < file->inside_end)
        return true;
    // The record the walk waits for starts on this block, or began in the block before
    // it and ran past what the walk saw: the walk's own test of it decides.
    return file->record_check != nullptr && file->size - file->inside_end <= blocksize &&
           file->record_check(previous, block, blocksize, file);
}

// Whether the signature's bytes stand in the block: its first bytes as one word, then
// the rest.
static inline bool probe_matches(const uint8_t *block, uint32_t buffer_size, const signature_probe_t *p)
{
    if (uint64_t{p->offset} + 8 > buffer_size)
        return memcmp(block + p->offset, p->signature->bytes, p->length) == 0;
    uint64_t word;
    memcpy(&word, block + p->offset, 8);
    if ((word & p->mask) != p->head)
        return false;
    return p->length <= 8 || memcmp(block + p->offset + 8, p->signature->bytes + 8, p->length - 8) == 0;
}

const signature_t *signature_index_find(const uint8_t *block, uint32_t buffer_size, uint32_t detection,
                                        const carved_file_t *in_progress, carved_file_t *new_file)
{
    uint32_t count;
    const signature_level_t *levels = signature_levels(&count);
    for (const signature_level_t *level = levels; level != levels + count; level++) {
        const uint8_t byte = block[level->offset];
        if (level->used[byte] == 0)
            continue;
        const signature_probes_t *bucket = &level->buckets[byte];
        for (uint32_t i = 0; i < bucket->count; i++) {
            const signature_probe_t *p = &bucket->probes[i];
            if (!probe_matches(block, buffer_size, p))
                continue;
            const signature_t *s = p->signature;
            if (s->header_check(block, buffer_size, detection, in_progress, new_file) != 0)
                return s;
        }
    }
    return nullptr;
}

void search_headers(carved_file_t *file, scan_params_t *params, const scan_options_t *options,
                    const uint8_t *block, int *finished, uint64_t offset)
{
    search_headers_road(file, params, options, block, finished, offset, &carve_road_scan, &list_search_space);
}

void search_headers_road(carved_file_t *file, scan_params_t *params, const scan_options_t *options,
                         const uint8_t *block, int *finished, uint64_t offset, const carve_road_t *road,
                         list_head_t *list)
{
    // The scratch record header checks fill; kept between calls so that a check
    // that gives up half-way never leaves the engine reading uninitialised fields.
    static thread_local carved_file_t new_file;
    const uint32_t blocksize = params->blocksize;
    const uint32_t buffer_size = blocksize > 65536 ? blocksize : 65536;
    new_file.blocksize = blocksize;
    *finished = 0;

    if (header_guard_holds(file) || file_walk_holds(file, block - blocksize, block, blocksize))
        return;
    const format_desc_t *current = file->stat != nullptr ? file->stat->descriptor : nullptr;
    // Inside a tar archive, the block after a member's header is that member's data,
    // unless the look-ahead found the walk's next header isn't where that member ends.
    if (current != nullptr && is_tar(current) && tar_record_is_header(block - 512) && !walk_hold_refused(file)) {
        if (options->verbose > 1)
            log_message(LOG_LEVEL_DEVICE, "Currently saving a tar file, sector %llu.\n",
                        static_cast<unsigned long long>((offset - params->partition->part_offset) /
                                                        params->disk->sector_size));
        return;
    }

    new_file.location.start = offset;
    new_file.stat = nullptr;
    const signature_t *found = signature_index_find(block, buffer_size, 0, file, &new_file);
    if (found == nullptr)
        return;
    new_file.stat = found->stat;
    if (new_file.stat == nullptr || new_file.stat->descriptor == nullptr)
        return;
    new_file.location.start = offset;
    if (file->stat != nullptr) {
        if (road->file_ended != nullptr)
            road->file_ended(file);
        *finished = carved_file_close(file, params, options->paranoid, list);
        // Blocks past the old file's end went back: the loop reads this block again.
        if (*finished == 2)
            return;
    }
    carved_file_copy(file, &new_file);
    list_init(&file->location.link);
    carved_file_set_name(file, params);
}

/*
 * Saves and reloads the session of an interrupted run as text, followed by SESSION_PADDING zero
 * bytes. The text has a '#' line holding the save time, then one line with the device, the
 * architecture option, the partition order, the format choices, options, status and position, then
 * one "start-end" line per search range in sectors. session_save builds the text through
 * session_text and append_format_choices and writes it to a .part file that is renamed over the
 * old session. session_load returns the device, the rest of that second line and the ranges, still
 * in sectors; session_ranges_to_bytes turns those ranges into byte ranges.
 */
#include "file_recovery/carve/session_file.h"

#include "file_recovery/carve/carving_pass.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/carve/search_space_cursor.h"
#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/fs/safe_path.h"
#include "platform/path.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

// Writes the format choices in whichever of two forms is shorter. When fewer formats sit at their
// default than are enabled, or than are disabled, it writes "everything,enable," and then each
// named disabled format with ",disable,", or the reverse. Otherwise it writes only the named
// formats that differ from their default. For example, with 8 enabled, 2 disabled and 3 at
// default, 3 < 8 gives "everything,enable," followed by the 2 disabled extensions.
static void append_format_choices(std::string *text, const format_enable_t *list)
{
    uint32_t enabled = 0, disabled = 0, at_default = 0;
    for (const format_enable_t *e = list; e != nullptr && e->descriptor != nullptr; e++) {
        if (e->enabled)
            enabled++;
        else
            disabled++;
        // Counts the entries whose enabled flag matches their descriptor's default, comparing both
        // as booleans.
        if ((e->enabled != 0) == (e->descriptor->enabled_by_default != 0))
            at_default++;
    }
    auto named = [](const format_enable_t *e) {
        // Formats with no extension have no name to write, so they are left out of both forms.
        return e->descriptor->extension != nullptr && e->descriptor->extension[0] != '\0';
    };
    if (at_default < disabled || at_default < enabled) {
        // The smaller group is the one listed: with fewer disabled formats, everything is enabled
        // and the disabled ones are turned off one by one.
        const bool list_disabled = disabled < enabled;
        text->append(list_disabled ? "everything,enable," : "everything,disable,");
        for (const format_enable_t *e = list; e->descriptor != nullptr; e++)
            if (named(e) && (e->enabled == 0) == list_disabled)
                text->append(e->descriptor->extension).append(list_disabled ? ",disable," : ",enable,");
        return;
    }
    for (const format_enable_t *e = list; e != nullptr && e->descriptor != nullptr; e++)
        if (named(e) && (e->enabled != 0) != (e->descriptor->enabled_by_default != 0))
            text->append(e->descriptor->extension).append(e->enabled ? ",enable," : ",disable,");
}

static std::string session_text(list_head_t *list, const scan_params_t *params, const scan_options_t *options)
{
    static const char *const status_words[] = {
        "status=find_offset,", "status=unformat,", "status=ext2_on,", "status=ext2_on_bf,",
        "status=ext2_off,", "status=ext2_off_bf,", "status=ext2_on_save_everything,",
        "status=ext2_off_save_everything,",
    };
    char line[2200];
    std::string text;
    // The save time as a 32-bit count of seconds; session_load skips it.
    snprintf(line, sizeof(line), "#%u\n", static_cast<uint32_t>(time(nullptr)));
    text.append(line);
    const disk_dev_t *disk = params->disk;
    // An absent architecture or option name is written as an empty word, which leaves two blanks
    // after the device.
    const char *arch = disk->arch != nullptr && disk->arch->option_name != nullptr ? disk->arch->option_name : "";
    snprintf(line, sizeof(line), "%s %s,%u,", disk->device != nullptr ? disk->device : "", arch,
             params->partition != nullptr ? params->partition->order : 0);
    text.append(line);
    if (params->blocksize != 0) {
        snprintf(line, sizeof(line), "blocksize,%u,", params->blocksize);
        text.append(line);
    }
    text.append("fileopt,");
    if (options != nullptr)
        append_format_choices(&text, options->enable_list);
    text.append("options,");
    if (options != nullptr) {
        text.append(options->paranoid == 0 ? "paranoid_no," : options->paranoid == 1 ? "paranoid," : "paranoid_bf,");
        text.append(options->keep_corrupted_file > 0 ? "keep_corrupted_file," : "keep_corrupted_file_no,");
        if (options->mode_ext2)
            text.append("mode_ext2,");
        if (options->expert)
            text.append("expert,");
        if (options->lowmem)
            text.append("lowmem,");
    }
    text.append(params->free_space_only ? "freespace," : "wholespace,");
    text.append("search,");
    // The table is indexed by the status value. Statuses at or past STATUS_QUIT write no status
    // word.
    if (params->status < STATUS_QUIT)
        text.append(status_words[params->status]);
    const uint64_t offset = params->offset.load();
    // The position is written in sectors. For example, offset 1048576 with 512-byte sectors is
    // written as "2048,". It is left out while the offset is still being looked for, or when it
    // was never set.
    if (params->status != STATUS_FIND_OFFSET && offset != SCAN_OFFSET_UNSET) {
        snprintf(line, sizeof(line), "%llu,", static_cast<unsigned long long>(offset / disk->sector_size));
        text.append(line);
    }
    text.append("inter\n");
    list_for_each(pos, list) {
        const alloc_data_t *r = list_entry(pos, alloc_data_t, link);
        // Each range is written in whole sectors. Any byte part of start or end below a sector is
        // dropped here, and session_ranges_to_bytes restores it on load.
        snprintf(line, sizeof(line), "%llu-%llu\n", static_cast<unsigned long long>(r->start / disk->sector_size),
                 static_cast<unsigned long long>(r->end / disk->sector_size));
        text.append(line);
    }
    return text;
}

// The new session is written beside the old one under this name and takes the real
// name only once whole: a save that fails part way leaves the last whole session.
#define SESSION_FILE_PART_NAME SESSION_FILE_NAME ".part"

// Writes the text and the padding to f, flushed to the disk, and closes it. false on
// any failure, errno telling why.
static bool session_write(FILE *f, const std::string &text)
{
    static const uint8_t zeros[SESSION_PADDING] = {};
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size() &&
              fwrite(zeros, 1, sizeof(zeros), f) == sizeof(zeros) && fflush(f) == 0 && fsync(fileno(f)) == 0;
    // errno is kept from the writes so that a successful fclose cannot change the cause reported
    // for them. If fclose itself fails, its own errno stands.
    const int error = errno;
    if (fclose(f) != 0)
        return false;
    errno = error;
    return ok;
}

int session_save(list_head_t *list, const scan_params_t *params, const scan_options_t *options)
{
    // No parameters means only the padding is written. That is the empty session session_load
    // leaves when no session file exists.
    if (params != nullptr && params->status >= STATUS_QUIT)
        return 0;
    FILE *f = fopen(host_path(SESSION_FILE_PART_NAME).c_str(), "wb");
    if (f == nullptr) {
        log_message(LOG_LEVEL_FATAL, "Can't create sorvane.ses file: %s\n", strerror(errno));
        return -1;
    }
    std::string text;
    if (params != nullptr) {
        if (options != nullptr && options->verbose > 1)
            log_message(LOG_LEVEL_TRACE, "session_save\n");
        text = session_text(list, params, options);
    }
    // The rename happens only after the whole text and its padding are flushed and synced. A
    // failure at either step leaves the previous session file as it was.
    if (!session_write(f, text) ||
        rename(host_path(SESSION_FILE_PART_NAME).c_str(), host_path(SESSION_FILE_NAME).c_str()) != 0) {
        log_message(LOG_LEVEL_FATAL, "Can't write sorvane.ses file: %s\n", strerror(errno));
        discard_output(nullptr, SESSION_FILE_PART_NAME);
        return -1;
    }
    return 0;
}

// A decimal number at *p; false when there is none.
static bool read_number(const char **p, const char *end, uint64_t *value)
{
    const char *q = *p;
    uint64_t v = 0;
    while (q < end && *q >= '0' && *q <= '9') {
        v = v * 10 + static_cast<uint64_t>(*q - '0');
        q++;
    }
    if (q == *p)
        return false;
    *p = q;
    *value = v;
    return true;
}

int session_load(std::string *device, std::string *command, list_head_t *list)
{
    FILE *f = fopen(host_path(SESSION_FILE_NAME).c_str(), "rb");
    if (f == nullptr) {
        log_message(LOG_LEVEL_INFO, "Can't open sorvane.ses file: %s\n", strerror(errno));
        session_save(nullptr, nullptr, nullptr);
        return -1;
    }
    struct stat st;
    // When fstat fails or reports an empty file, up to SESSION_PADDING bytes are read.
    size_t size = SESSION_PADDING;
    if (fstat(fileno(f), &st) == 0 && st.st_size > 0)
        size = static_cast<size_t>(st.st_size);
    // One byte more than the file, so the text is always terminated.
    char *buffer = static_cast<char *>(zalloc_or_die(size + 1));
    size_t got = fread(buffer, 1, size, f);
    fclose(f);
    buffer[got] = '\0';
    const char *p = buffer;
    // The text ends at the first NUL, which is where the padding begins. The buffer's extra zero
    // byte stops strlen when there is no padding at all.
    const char *end = buffer + strlen(buffer);
    if (*p != '#') {
        free(buffer);
        return -1;
    }
    // A session is written whole, its padding last: one cut short lost the end of its
    // ranges, and a run resumed from it would search less than is left.
    const size_t text_size = static_cast<size_t>(end - buffer);
    // At least SESSION_PADDING bytes must follow the text, and all of them must be zero. A file
    // that stops at its text gives got - text_size = 0 and is refused.
    if (got - text_size < SESSION_PADDING ||
        std::any_of(buffer + text_size, buffer + text_size + SESSION_PADDING, [](char c) { return c != 0; })) {
        log_message(LOG_LEVEL_INFO, "sorvane.ses file is cut short: the run starts afresh\n");
        free(buffer);
        return -1;
    }
    p++;
    uint64_t ignored;
    // The save time after '#' is read and dropped.
    read_number(&p, end, &ignored);
    while (p < end && (*p == '\n' || *p == '\r'))
        p++;
    const char *line_end = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
    if (line_end == nullptr)
        line_end = end;
    // The device name runs up to the first blank and the command is the rest of the line. With no
    // blank, the whole line is the device and the command is empty.
    const char *blank = static_cast<const char *>(memchr(p, ' ', static_cast<size_t>(line_end - p)));
    if (blank == nullptr)
        blank = line_end;
    device->assign(p, blank);
    command->assign(blank < line_end ? blank + 1 : line_end, line_end);
    p = line_end;
    // Reads "first-second" lines until the first one that does not parse: a missing number, no
    // '-', or other text after the second number. Any later lines are ignored.
    for (;;) {
        while (p < end && (*p == '\n' || *p == '\r'))
            p++;
        uint64_t first, second;
        if (!read_number(&p, end, &first) || p >= end || *p != '-')
            break;
        p++;
        if (!read_number(&p, end, &second))
            break;
        if (p < end && *p != '\n' && *p != '\r')
            break;
        // A range whose start is past its end is skipped, but parsing goes on.
        if (first <= second) {
            auto *r = static_cast<alloc_data_t *>(zalloc_or_die(sizeof(alloc_data_t)));
            r->start = first;
            r->end = second;
            r->data = 1;
            // The range list is appended under search_space_mutex, the same lock
            // session_ranges_to_bytes takes.
            std::lock_guard<std::mutex> lock(search_space_mutex);
            search_space_touch(second);
            list_append(&r->link, list);
        }
    }
    free(buffer);
    return 0;
}

// Widens each range to whole sectors in bytes. For example, sectors 10-12 with 512-byte sectors
// become 5120 to 12 × 512 + 511 = 6655.
void session_ranges_to_bytes(list_head_t *list, uint32_t sector_size)
{
    std::lock_guard<std::mutex> lock(search_space_mutex);
    search_space_touch(UINT64_MAX);
    list_for_each(pos, list) {
        alloc_data_t *r = list_entry(pos, alloc_data_t, link);
        r->start *= sector_size;
        r->end = r->end * sector_size + sector_size - 1;
    }
}

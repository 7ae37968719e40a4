/*
 * Empties carved-file records, works out how many bytes a copy takes, and copies records field by
 * field. Found copies are allocated only up to the end of their name or their runs. Also maps an
 * extension to a category code.
 */
#include "file_recovery/carve/carved_file.h"

#include "file_recovery/carve/found_runs.h"

#include <cstring>

void carved_file_reset(carved_file_t *file)
{
    file->name[0] = '\0';
    file->time = 0;
    file->stat = nullptr;
    file->handle = nullptr;
    file->unfinished = nullptr;
    file->size = 0;
    // The block list head points to itself again, so the list is empty and no blocks are freed.
    list_init(&file->location.link);
    file->location.start = 0;
    file->location.end = 0;
    file->location.data = 0;
    file->extension = nullptr;
    file->min_size = 0;
    file->expected_size = 0;
    file->inside_end = 0;
    file->record_check = nullptr;
    file->hold_seen = 0;
    file->hold_taken = 0;
    file->block_check = nullptr;
    file->final_check = nullptr;
    file->rename = nullptr;
    file->offset_error = 0;
    file->offset_ok = 0;
    file->extra = 0;
    file->saved_offset = 0;
    file->saved_status = 0;
    file->flags = 0;
    file->later_runs = 0;
    file->descriptor = nullptr;
    memset(file->module_state, 0, sizeof file->module_state);
}

// The bytes of the record up to its name's terminator.
static size_t named_size(const carved_file_t *file)
{
    // strnlen caps the count, so a name with no terminator counts as 2047 characters plus 1. The
    // name "f123.jpg" gives offsetof(name) + 9.
    return offsetof(carved_file_t, name) + strnlen(file->name, sizeof(file->name) - 1) + 1;
}

size_t carved_file_copy_size(const carved_file_t *file)
{
    if (file->later_runs == 0)
        return named_size(file);
    // With runs, the copy ends at the last run and not at the name.
    return found_runs_offset(file) + file->later_runs * sizeof(found_run_t);
}

void carved_file_copy(carved_file_t *to, const carved_file_t *from)
{
    // Copying a record onto itself returns at once, because memcpy must not get overlapping
    // ranges.
    if (to == from)
        return;
    const size_t name_length = named_size(from) - offsetof(carved_file_t, name) - 1;
    // Every field before the name is copied as raw bytes; the name is then copied only as far as
    // its length and terminated.
    memcpy(static_cast<void *>(to), from, offsetof(carved_file_t, name));
    memcpy(to->name, from->name, name_length);
    to->name[name_length] = '\0';
    // The same name: the runs lie at the same offset in both.
    if (from->later_runs != 0)
        memcpy(reinterpret_cast<char *>(to) + found_runs_offset(to), found_file_runs(from),
               from->later_runs * sizeof(found_run_t));
}

uint32_t found_file_category(const char *extension)
{
    static const struct {
        const char *extension;
        uint32_t category;
    } table[] = {
        {"jpg", 0}, {"png", 0}, {"gif", 0}, {"txt", 1}, {"mp3", 3},
        {"mov", 4}, {"zip", 6}, {"rar", 6}, {"7z", 6},
    };
    // A null extension falls through to 5, as does any extension not in the table; the match is
    // exact, so "JPG" also gives 5.
    if (extension != nullptr) {
        for (const auto &e : table)
            if (strcmp(extension, e.extension) == 0)
                return e.category;
    }
    return 5;
}

/*
 * Reads and writes the format enable file. Loading passes each line to apply_line, which keys on
 * the text before the first comma and sets every list entry whose extension matches it exactly.
 * Saving writes one line per entry that has an extension, in list order.
 */
#include "file_recovery/carve/format_enable_file.h"

#include "file_recovery/carve/user_files.h"

#include <cstring>

#define ENABLE_FILE_NAME "sorvane.cfg"
#define ENABLE_LINE_SIZE 512

FILE *open_format_enable_file(void)
{
    return user_file_open(ENABLE_FILE_NAME, "Load parameters from %s\n");
}

FILE *create_format_enable_file(void)
{
    return user_file_create(ENABLE_FILE_NAME);
}

// One line (or one piece of a long line): "<extension>,<setting>".
static void apply_line(format_enable_t *list, const char *line)
{
    const char *comma = strchr(line, ',');
    if (comma == nullptr)
        return;
    const size_t length = static_cast<size_t>(comma - line);
    // Only a setting that starts with "enable" turns a format on; "disable", a misspelling or an
    // empty setting all turn it off, so "jpg,enabled" enables and "jpg,Enable" disables.
    const uint32_t enabled = strncmp(comma + 1, "enable", 6) == 0 ? 1 : 0;
    for (format_enable_t *e = list; e->descriptor != nullptr; e++) {
        const char *extension = e->descriptor->extension;
        // The length check keeps "jp" from matching "jpg"; the loop does not stop at the first
        // match, so duplicate entries all take the setting.
        if (extension != nullptr && strlen(extension) == length && memcmp(extension, line, length) == 0)
            e->enabled = enabled;
    }
}

int load_format_enables(format_enable_t *list)
{
    FILE *f = open_format_enable_file();
    if (f == nullptr)
        return -1;
    char line[ENABLE_LINE_SIZE];
    // Lines are applied in file order, so the last line for an extension wins.
    while (fgets(line, ENABLE_LINE_SIZE - 1, f) != nullptr)
        apply_line(list, line);
    fclose(f);
    return 0;
}

int save_format_enables(const format_enable_t *list)
{
    FILE *f = create_format_enable_file();
    if (f == nullptr)
        return -1;
    for (const format_enable_t *e = list; e->descriptor != nullptr; e++) {
        if (e->descriptor->extension != nullptr)
            fprintf(f, "%s,%s\n", e->descriptor->extension, e->enabled ? "enable" : "disable");
    }
    fclose(f);
    return 0;
}

// Java classes: the magic, a class-file major version and a constant pool.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/executables.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t class_magic[] = {0xCA, 0xFE, 0xBA, 0xBE};

int header_check_class(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                       carved_file_t *new_file)
{
    uint16_t major = 0, constants = 0;
    // Both fields are big-endian, as class files store them: the major version at 6 and the
    // constant-pool count at 8. A buffer too short for either read rejects the match.
    if (!read_be16(buffer, buffer_size, 6, &major) || !read_be16(buffer, buffer_size, 8, &constants))
        return 0;
    // Majors from 45 to 100 pass, so 52 is accepted and a zeroed 0 is not. The pool count holds
    // one more than the number of entries, so it can't be 0.
    if (major < 45 || major > 100 || constants == 0)
        return 0;
    return format_accept(new_file, "class");
}

void register_signatures_class(format_stat_t *stat)
{
    register_signature(0, class_magic, sizeof(class_magic), header_check_class, stat);
}

const format_desc_t format_class = {
    "class",
    "Java Class",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_class};

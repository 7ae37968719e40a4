// dump/restore tapes: the first record is the tape header; no length, so a tape runs
// until another header or its maximum size.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t dump_magic_old[] = {0x6B, 0xEA, 0x00, 0x00};
static const uint8_t dump_magic_new[] = {0x6C, 0xEA, 0x00, 0x00};
#define DUMP_TAPE_RECORD 1u

int header_check_dump(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                      carved_file_t *new_file)
{
    uint32_t type = 0;
    uint32_t date = 0;
    if (!read_u32(buffer, buffer_size, 0, &type) || type != DUMP_TAPE_RECORD ||
        !read_u32(buffer, buffer_size, 4, &date))
        return 0;
    format_accept(new_file, "dump");
    // A signed count of seconds: one before 1970 is no date to give.
    const int32_t seconds = static_cast<int32_t>(date);
    new_file->time = seconds > 0 ? static_cast<uint64_t>(seconds) : 0;
    return 1;
}

void register_signatures_dump(format_stat_t *stat)
{
    register_signature(24, dump_magic_old, sizeof(dump_magic_old), header_check_dump, stat);
    register_signature(24, dump_magic_new, sizeof(dump_magic_new), header_check_dump, stat);
}

const format_desc_t format_dump = {"dump", "Dump/Restore archive", 0, 8589934591ull, 1, 1, register_signatures_dump};

// Windows registry files: NT hives ("regf", with the time of their last write) and the
// older registry of the 9x line ("CREG", whose data part "RGDB" lies at the offset
// stored at 8). An NT hive is its 4 KiB base block and the hive bins after it, whose
// size the base block gives (u32 at 40, a multiple of 4 KiB) when the block's checksum
// (u32 at 508, the XOR of the 127 words before it) holds.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t regf_magic[] = {'r', 'e', 'g', 'f'};
static const uint8_t creg_magic[] = {'C', 'R', 'E', 'G'};
#define REG_MIN_SIZE 4096u
#define REG_BASE_BLOCK 4096u

// The hive's length from an intact base block, 0 when unknown.
static uint64_t regf_length(const uint8_t *buffer, uint32_t buffer_size)
{
    uint32_t bins = 0, stored = 0;
    if (!read_u32(buffer, buffer_size, 40, &bins) || !read_u32(buffer, buffer_size, 508, &stored) || bins == 0 ||
        bins % REG_BASE_BLOCK != 0)
        return 0;
    uint32_t sum = 0;
    for (uint32_t at = 0; at < 508; at += 4)
        sum ^= load_u32(buffer + at);
    return sum == stored ? uint64_t{REG_BASE_BLOCK} + bins : 0;
}

int header_check_regf(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                      carved_file_t *new_file)
{
    uint32_t format = 0;
    uint64_t written = 0;
    if (!read_u32(buffer, buffer_size, 28, &format) || format > 1 || !read_u64(buffer, buffer_size, 12, &written))
        return 0;
    const uint64_t length = regf_length(buffer, buffer_size);
    if (length != 0)
        format_accept_sized(new_file, "reg", &format_reg, length);
    else
        format_accept(new_file, "reg");
    new_file->min_size = REG_MIN_SIZE;
    // A time before 1970 (a cleared field among them) is no time.
    const int64_t t = ntfs_time_to_unix(written);
    new_file->time = t > 0 ? static_cast<uint64_t>(t) : 0;
    return 1;
}

int header_check_creg(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                      carved_file_t *new_file)
{
    uint32_t data_at = 0;
    if (!read_u32(buffer, buffer_size, 8, &data_at) || !bytes_at(buffer, buffer_size, data_at, "RGDB", 4))
        return 0;
    return format_accept_min(new_file, "reg", REG_MIN_SIZE);
}

void register_signatures_reg(format_stat_t *stat)
{
    register_signature(0, regf_magic, sizeof(regf_magic), header_check_regf, stat);
    register_signature(0, creg_magic, sizeof(creg_magic), header_check_creg, stat);
}

const format_desc_t format_reg = {"reg", "Windows Registry", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_reg};

// eCryptfs lower files: the plain file's size and two marker words that combine to
// the file system's magic number, then header extents and the data in whole extents.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/encrypted.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t ecryptfs_magic[] = {0x00, 0x00};
static const uint32_t ECRYPTFS_MARKER = 0x3C81B7F5;
// A file longer than its header says keeps at most this much more when the header
// gives only the plain size.
static const uint64_t ECRYPTFS_SLACK = 1048576;

uint64_t ecryptfs_file_size(const uint8_t *buffer, uint64_t buffer_size)
{
    uint64_t plain = 0;
    uint32_t extent = 0;
    uint16_t header_extents = 0;
    if (!read_be64(buffer, buffer_size, 0, &plain) || !read_be32(buffer, buffer_size, 20, &extent) ||
        !read_be16(buffer, buffer_size, 24, &header_extents))
        return 0;
    // Extents are pages: a power of two from 512 bytes to 1 MiB; headers are a few.
    if (extent < 512 || extent > 1048576 || (extent & (extent - 1)) != 0 || header_extents < 1 ||
        header_extents > 64)
        return 0;
    if (plain > FORMAT_MAX_SIZE_DEFAULT)
        return 0;
    const uint64_t data = (plain + extent - 1) / extent * extent;
    return uint64_t{extent} * header_extents + data;
}

int header_check_ecryptfs(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                          carved_file_t *new_file)
{
    uint32_t m1 = 0, m2 = 0;
    uint64_t plain = 0;
    if (!read_be32(buffer, buffer_size, 8, &m1) || !read_be32(buffer, buffer_size, 12, &m2) ||
        !read_be64(buffer, buffer_size, 0, &plain))
        return 0;
    if ((m1 ^ m2) != ECRYPTFS_MARKER || plain < 23)
        return 0;
    format_accept(new_file, "eCryptfs");
    new_file->min_size = plain;
    const uint64_t size = ecryptfs_file_size(buffer, buffer_size);
    if (size != 0) {
        new_file->expected_size = expected_size_clamp(&format_ecryptfs, size);
        new_file->block_check = block_check_expected_size;
    }
    new_file->final_check = final_check_ecryptfs;
    return 1;
}

void final_check_ecryptfs(carved_file_t *file)
{
    if (file->expected_size != 0) {
        final_check_expected_size(file);
        return;
    }
    // Only the plain size is known: the encrypted file is at least that long.
    if (file->size < file->min_size)
        file->size = 0;
    else if (file->size - file->min_size > ECRYPTFS_SLACK)
        file->size = file->min_size + ECRYPTFS_SLACK;
}

void register_signatures_ecryptfs(format_stat_t *stat)
{
    register_signature(0, ecryptfs_magic, sizeof(ecryptfs_magic), header_check_ecryptfs, stat);
}

const format_desc_t format_ecryptfs = {
    "eCryptfs",
    "Encrypted file by eCryptfs",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_ecryptfs};

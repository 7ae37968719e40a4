// QuickBooks files: backups (qbb) announce their size, company files of the older
// kind (qbw, "MAUI") their number of kilobyte pages less one; those of the database
// server kind are known by the server's name only.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t qbb_magic[] = {0x45, 0x86, 0x00, 0x00, 0x06, 0x00, 0x02, 0x00, 0x01, 0x00};
static const uint8_t qbw_magic[] = {0x56, 0x00, 0x00, 0x00};
static const uint8_t qbw2_magic[] = {0x5E, 0xBA, 0x7A, 0xDA};
// A backup may run on past its announced size by up to this much.
#define QBB_SLACK 512u

int header_check_qbb(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t size = 0;
    if (!read_u32(buffer, buffer_size, 55, &size))
        return 0;
    format_accept(new_file, "qbb");
    new_file->expected_size = expected_size_clamp(&format_qbb, size);
    new_file->block_check = block_check_qbb;
    new_file->final_check = final_check_qbb;
    return 1;
}

int block_check_qbb(const uint8_t *, uint32_t buffer_size, carved_file_t *file)
{
    return file->size + buffer_size / 2 <= file->expected_size + QBB_SLACK ? DC_CONTINUE : DC_STOP;
}

void final_check_qbb(carved_file_t *file)
{
    if (file->size < file->expected_size)
        file->size = 0;
}

int header_check_qbw(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t pages = 0;
    if (!bytes_at(buffer, buffer_size, 96, "MAUI", 4) || !read_u32(buffer, buffer_size, 52, &pages))
        return 0;
    return format_accept_sized(new_file, "qbw", &format_qbb, (uint64_t{pages} + 1) * 1024);
}

int header_check_qbw2(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                      carved_file_t *new_file)
{
    if (!bytes_at(buffer, buffer_size, 2170, "Sybase", 6))
        return 0;
    return format_accept(new_file, "qbw");
}

void register_signatures_qbb(format_stat_t *stat)
{
    register_signature(0, qbb_magic, sizeof(qbb_magic), header_check_qbb, stat);
    register_signature(4, qbw_magic, sizeof(qbw_magic), header_check_qbw, stat);
    register_signature(20, qbw2_magic, sizeof(qbw2_magic), header_check_qbw2, stat);
}

const format_desc_t format_qbb = {"qbb", "Quickbooks (qbb/qbw)", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_qbb};

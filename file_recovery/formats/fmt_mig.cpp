// Migration backups: a chain of "MRTS" records from offset 52, each giving the size of
// what follows it; the file ends 8 bytes into the first record that breaks the chain.
// The chain is followed as the blocks pass and again on the written file.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t mig_magic[] = {'1', 'g', 'i', 'M', 0x02, 0x00, 0x00, 0x00};
static const uint8_t mig_record[] = {'M', 'R', 'T', 'S'};
#define MIG_FIRST_RECORD 52u
#define MIG_RECORD_SIZE 24u
// What of the breaking record belongs to the file.
#define MIG_END_EXTRA 8u

int header_check_mig(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!bytes_at(buffer, buffer_size, MIG_FIRST_RECORD, mig_record, sizeof(mig_record)))
        return 0;
    format_accept(new_file, "mig");
    new_file->expected_size = MIG_FIRST_RECORD;
    new_file->block_check = block_check_mig;
    new_file->final_check = final_check_mig;
    return 1;
}

// The record at *cursor: past it, or the file's end set 8 bytes into it.
static int mig_step(const uint8_t *record, uint64_t *cursor, carved_file_t *)
{
    uint64_t next = *cursor;
    if (memcmp(record, mig_record, sizeof(mig_record)) == 0 &&
        cursor_advance(&next, uint64_t{load_u32(record + 8)} + MIG_RECORD_SIZE) && next <= format_mig.max_size) {
        *cursor = next;
        return DC_CONTINUE;
    }
    *cursor += MIG_END_EXTRA;
    return DC_STOP;
}

int block_check_mig(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return cursor_walk(buffer, buffer_size, file, MIG_RECORD_SIZE, mig_step);
}

void final_check_mig(carved_file_t *file)
{
    const uint64_t written = file->size;
    uint64_t at = MIG_FIRST_RECORD;
    for (;;) {
        uint8_t record[MIG_RECORD_SIZE];
        const int64_t got = file_read_at(file->handle, at, record, sizeof(record));
        if (got <= 7) {
            // The chain runs to the file's very end: the file is whole.
            file->size = got == 0 && at == written ? at : 0;
            return;
        }
        uint64_t next = at;
        if (got < static_cast<int64_t>(sizeof(record)) || memcmp(record, mig_record, sizeof(mig_record)) != 0 ||
            !cursor_advance(&next, uint64_t{load_u32(record + 8)} + MIG_RECORD_SIZE) ||
            next > format_mig.max_size) {
            file->size = at + MIG_END_EXTRA;
            return;
        }
        at = next;
    }
}

void register_signatures_mig(format_stat_t *stat)
{
    register_signature(0, mig_magic, sizeof(mig_magic), header_check_mig, stat);
}

const format_desc_t format_mig = {"mig", "Windows Migration Backup", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_mig};

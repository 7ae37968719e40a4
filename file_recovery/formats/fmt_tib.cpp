// Backup images of two kinds. The older one (CE 24 ...) is a run of 512-byte units;
// the unit that ends with the end marker is the last. The other runs until another
// header.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <vector>

static const uint8_t tib_magic[] = {0xB4, 0x6E, 0x68, 0x44};
static const uint8_t tib2_magic[] = {0xCE, 0x24, 0xB9, 0xA2, 0x20, 0x00, 0x00};
// The last 7 bytes of the last unit.
static const uint8_t tib2_end[] = {0x00, 0x00, 0x20, 0xA2, 0xB9, 0x24, 0xCE};
#define TIB_UNIT 512u
#define TIB_END_AT (TIB_UNIT - sizeof(tib2_end))

int header_check_tib(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "tib");
}

int header_check_tib2(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    format_accept(new_file, "tib");
    if (new_file->blocksize >= TIB_UNIT) {
        new_file->block_check = block_check_tib;
        new_file->final_check = final_check_tib;
    }
    return 1;
}

static int tib_step(const uint8_t *unit, uint64_t *cursor, carved_file_t *)
{
    if (!cursor_advance(cursor, TIB_UNIT) || *cursor > format_tib.max_size)
        return DC_STOP;
    return memcmp(unit + TIB_END_AT, tib2_end, sizeof(tib2_end)) == 0 ? DC_STOP : DC_CONTINUE;
}

int block_check_tib(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return cursor_walk(buffer, buffer_size, file, TIB_UNIT, tib_step);
}

void final_check_tib(carved_file_t *file)
{
    const uint64_t end = file->expected_size;
    uint8_t unit[TIB_UNIT];
    file->size = end;
    if (end == TIB_UNIT)
        return;
    if (end > TIB_UNIT && file_read_at(file->handle, end - TIB_UNIT, unit, sizeof(unit)) == TIB_UNIT &&
        memcmp(unit + TIB_END_AT, tib2_end, sizeof(tib2_end)) == 0)
        return;
    // No end marker: the file ends with its last unit that holds anything.
    static const uint8_t zeros[TIB_UNIT] = {};
    for (uint64_t at = end; at >= TIB_UNIT; at -= TIB_UNIT) {
        if (file_read_at(file->handle, at - TIB_UNIT, unit, sizeof(unit)) != TIB_UNIT) {
            file->size = 0;
            return;
        }
        if (memcmp(unit, zeros, sizeof(unit)) != 0) {
            file->size = at;
            return;
        }
    }
    file->size = 0;
}

void register_signatures_tib(format_stat_t *stat)
{
    register_signature(0, tib_magic, sizeof(tib_magic), header_check_tib, stat);
    register_signature(0, tib2_magic, sizeof(tib2_magic), header_check_tib2, stat);
}

const format_desc_t format_tib = {"tib", "Acronis True Image", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_tib};

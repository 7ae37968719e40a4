// ShadowProtect images: the image ends with a 512-byte unit whose first 8 bytes hold
// something and whose other 504 are zero. The units are followed as the blocks pass
// and again on the written file.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <vector>

// Twelve bytes matched at offset 0.
static const uint8_t spf_magic[] = {'S', 'P', 'F', 'I', 0x00, 0x02, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00};
#define SPF_UNIT 512u
// A multiple of 512, so units never straddle two reads in final_check_spf.
#define SPF_READ_PIECE 16384u

// True when the unit is the image's last.
static bool spf_last_unit(const uint8_t *unit)
{
    // An all-zero unit never counts as the last, because its first 8 bytes must differ from zero.
    static const uint8_t zeros[SPF_UNIT] = {};
    return memcmp(unit, zeros, 8) != 0 && memcmp(unit + 8, zeros, SPF_UNIT - 8) == 0;
}

int header_check_spf(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    format_accept(new_file, "spf");
    // The per-block walk needs whole units in a block; final_check_spf is set either way.
    if (new_file->blocksize >= SPF_UNIT)
        new_file->block_check = block_check_spf;
    new_file->final_check = final_check_spf;
    return 1;
}

static int spf_step(const uint8_t *unit, uint64_t *cursor, carved_file_t *)
{
    // Stops on cursor overflow or once the image passes the format's maximum size.
    if (!cursor_advance(cursor, SPF_UNIT) || *cursor > format_spf.max_size)
        return DC_STOP;
    return spf_last_unit(unit) ? DC_STOP : DC_CONTINUE;
}

int block_check_spf(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return cursor_walk(buffer, buffer_size, file, SPF_UNIT, spf_step);
}

void final_check_spf(carved_file_t *file)
{
    const uint64_t written = file->size;
    std::vector<uint8_t> piece(SPF_READ_PIECE);
    // The first qualifying unit ends the scan; e.g. at = 32768 and u = 1024 give size 33792.
    for (uint64_t at = 0; at < written; at += SPF_READ_PIECE) {
        const int64_t got = file_read_at(file->handle, at, piece.data(), piece.size());
        // A failed or empty read ends the scan, and the size falls to 0 below.
        if (got <= 0)
            break;
        // Only whole units within the bytes read are tested.
        for (uint64_t u = 0; u + SPF_UNIT <= static_cast<uint64_t>(got); u += SPF_UNIT) {
            if (spf_last_unit(piece.data() + u)) {
                file->size = at + u + SPF_UNIT;
                return;
            }
        }
    }
    // No end unit was found anywhere in the written data.
    file->size = 0;
}

void register_signatures_spf(format_stat_t *stat)
{
    register_signature(0, spf_magic, sizeof(spf_magic), header_check_spf, stat);
}

const format_desc_t format_spf = {"spf", "ShadowProtect", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_spf};

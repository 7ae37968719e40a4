// The Multi-Picture index of a JPEG (APP2 "MPF") and the final checks of written
// JPEG files.
#include "file_recovery/formats/jpg.h"

#include "file_recovery/formats/format_read.h"

#include <vector>

namespace {

const uint8_t mpf_id[] = {0x4D, 0x50, 0x46, 0x00};
const uint8_t tiff_le_mark[] = {0x49, 0x49, 0x2A, 0x00};
const uint8_t tiff_be_mark[] = {0x4D, 0x4D, 0x00, 0x2A};

// Reads the first IFD, whose offset is at byte 4 of the TIFF header, and returns the furthest end
// among the pictures its entry table lists, in file offsets; 0 for any malformed field.
uint64_t mpf_end(const ordered_block &b, uint64_t base)
{
    uint32_t ifd = 0;
    uint16_t entries = 0;
    if (!b.r32(4, &ifd) || static_cast<uint64_t>(ifd) + 2 >= b.size || !b.r16(ifd, &entries))
        return 0;
    uint64_t n = 0;
    uint64_t table = 0;
    for (uint32_t k = 0; k < entries; k++) {
        // Each entry is 12 bytes after the 2-byte count: tag, type, count, value; its bounds are
        // checked before the four reads.
        const uint64_t e = static_cast<uint64_t>(ifd) + 2 + 12ull * k;
        if (!in_bounds(b.size, e, 12))
            return 0;
        uint16_t tag = 0, type = 0;
        uint32_t count = 0, value = 0;
        b.r16(e, &tag);
        b.r16(e + 2, &type);
        b.r32(e + 4, &count);
        b.r32(e + 8, &value);
        switch (tag) {
        case 0xB000: // version
            if (type != 7 || count != 4)
                return 0;
            break;
        case 0xB001: // number of pictures
            if (type != 4 || count != 1)
                return 0;
            n = value;
            break;
        case 0xB002: // the pictures' entries, 16 bytes each
            // n is whatever B001 gave so far, so this entry passes only after the count entry,
            // unless both are zero.
            if (type != 7 || count != 16 * n)
                return 0;
            table = value;
            break;
        default:
            break;
        }
    }
    // 16 x n in 64 bits: a huge count can't wrap round and pass.
    if (!in_bounds(b.size, table, 16 * n))
        return 0;
    uint64_t end = 0;
    for (uint64_t j = 0; j < n; j++) {
        uint32_t size = 0, offset = 0;
        b.r32(table + 16 * j + 4, &size);
        b.r32(table + 16 * j + 8, &offset);
        // Offsets count from the index; offset 0 is the first picture, the file itself.
        const uint64_t e = static_cast<uint64_t>(size) + offset + (offset != 0 ? base : 0);
        if (e > end)
            end = e;
    }
    return end;
}

} // namespace

uint64_t jpg_le_mpf_end(const uint8_t *block, uint64_t length, uint64_t base)
{
    return mpf_end(ordered_block{block, length, false}, base);
}

uint64_t jpg_be_mpf_end(const uint8_t *block, uint64_t length, uint64_t base)
{
    return mpf_end(ordered_block{block, length, true}, base);
}

void final_check_jpg(carved_file_t *file)
{
    // Taken before flags is overwritten below.
    const bool trial = (file->flags & CARVED_FILE_FLAG_TRIAL) != 0;
    file->flags = 1;
    const uint64_t expected = file->expected_size;
    const uint64_t written = file->size;
    file->size = 0;
    // No cursor: the file is dropped with no error offset.
    if (expected == 0) {
        file->offset_error = 0;
        return;
    }
    // A cursor past what was written: the picture was cut short.
    if (file->offset_error == 0 && expected <= written)
        file->size = expected;
    if (!trial || file->size == 0)
        return;
    // Blocks chosen by trial: the markers were right, the coded data must be too.
    std::vector<uint8_t> data(file->size);
    const int64_t got = file_read_at(file->handle, 0, data.data(), data.size());
    // A short read is reported as a fault at offset 1, since 0 means sound.
    const uint64_t fault = got == static_cast<int64_t>(data.size()) ? jpg_scan_check(data.data(), data.size()) : 1;
    if (fault != 0) {
        file->size = 0;
        file->offset_error = fault;
    }
}

void final_check_jpg2(carved_file_t *file)
{
    // After the plain check, walks the marker segments from offset 2 to the APP2 MPF segment and
    // keeps the file up to the last picture it lists; a scan start or a non-marker before it drops
    // the file.
    const uint64_t written = file->size;
    final_check_jpg(file);
    if (file->size == 0)
        return;
    file->size = written;
    uint64_t offset = 2;
    uint8_t buf[512];
    for (;;) {
        const int64_t got = file_read_at(file->handle, offset, buf, sizeof(buf));
        // Fewer than 8 bytes can't hold the marker, length and MPF identifier compared below.
        if (got < 8 || buf[0] != 0xFF || buf[1] == 0xDA) {
            file->size = 0;
            return;
        }
        const uint64_t length = load_be16(buf + 2);
        if (buf[1] == 0xE2 && memcmp(buf + 4, mpf_id, 4) == 0) {
            // got - 2 bytes follow the marker code, so an index longer than the 512-byte read is
            // parsed only as far as it reaches.
            const uint64_t seen = length < static_cast<uint64_t>(got) - 2 ? length : static_cast<uint64_t>(got) - 2;
            const bool le = memcmp(buf + 8, tiff_le_mark, 4) == 0;
            const bool be = memcmp(buf + 8, tiff_be_mark, 4) == 0;
            if (seen < 12 || (!le && !be)) {
                file->size = 0;
                return;
            }
            const uint64_t end = le ? jpg_le_mpf_end(buf + 8, seen - 8, offset + 8)
                                    : jpg_be_mpf_end(buf + 8, seen - 8, offset + 8);
            // An end past what was written, or 0 from an unsound index, drops the file.
            file->size = end <= written ? end : 0;
            return;
        }
        // Marker code plus the segment, whose length counts its own two-byte field.
        offset += length + 2;
    }
}

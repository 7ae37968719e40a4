#include "file_recovery/formats/tiff.h"

#include "file_recovery/formats/format_read.h"

uint32_t tiff_type_size(uint16_t type)
{
    switch (type) {
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
    case 13:
        return 4;
    case 5:
    case 10:
    case 12:
    case 16:
    case 17:
    case 18:
        return 8;
    default:
        return 1;
    }
}

namespace {

// Walks the entries of the IFD at ifd that lie wholly inside the block. On a match
// returns 1 with the value field. *exif gets the EXIF IFD pointer when one is passed;
// *stop is where the walk ended (the next-IFD word after a complete IFD).
int walk_entries(const ordered_block &b, uint64_t ifd, uint16_t tag, uint32_t *value, uint64_t *exif, uint64_t *stop)
{
    uint16_t count = 0;
    uint64_t e = ifd + 2;
    if (b.r16(ifd, &count)) {
        for (uint32_t k = 0; k < count && in_bounds(b.size, e, 12); k++, e += 12) {
            uint16_t t = 0;
            uint32_t v = 0;
            b.r16(e, &t);
            b.r32(e + 8, &v);
            if (t == tag) {
                *value = v;
                return 1;
            }
            if (t == TIFF_TAG_EXIF_IFD && exif != nullptr)
                *exif = v;
        }
    }
    if (stop != nullptr)
        *stop = e;
    return 0;
}

// An IFD pointer past the block start with room for the count and one entry.
bool ifd_fits(const ordered_block &b, uint64_t ifd)
{
    return ifd > 0 && in_bounds(b.size, ifd, 14);
}

int find_tag(const ordered_block &b, uint16_t tag, uint32_t *value)
{
    uint32_t ifd0 = 0;
    if (b.size < 8 || !b.r32(4, &ifd0) || !in_bounds(b.size, ifd0, 14))
        return 0;
    uint64_t exif = 0;
    uint64_t stop = 0;
    if (walk_entries(b, ifd0, tag, value, &exif, &stop))
        return 1;
    if (ifd_fits(b, exif) && walk_entries(b, exif, tag, value, nullptr, nullptr))
        return 1;
    // The next-IFD word is read only when it lies inside the block.
    uint32_t next = 0;
    if (!b.r32(stop, &next) || next == 0)
        return 0;
    return ifd_fits(b, next) && walk_entries(b, next, tag, value, nullptr, nullptr);
}

} // namespace

int tiff_le_find_tag(const uint8_t *block, uint64_t size, uint16_t tag, uint32_t *value)
{
    return find_tag(ordered_block{block, size, false}, tag, value);
}

int tiff_be_find_tag(const uint8_t *block, uint64_t size, uint16_t tag, uint32_t *value)
{
    return find_tag(ordered_block{block, size, true}, tag, value);
}

// Two or four characters read as digits, as they stand (not validated).
uint64_t tiff_get_date(const uint8_t *block, uint64_t size)
{
    bool big_endian;
    if (bytes_at(block, size, 0, "II", 2))
        big_endian = false;
    else if (bytes_at(block, size, 0, "MM", 2))
        big_endian = true;
    else
        return 0;
    static const uint16_t tags[] = {TIFF_TAG_DATE_TIME_ORIGINAL, TIFF_TAG_DATE_TIME_DIGITIZED, TIFF_TAG_DATE_TIME};
    const uint8_t *text = nullptr;
    for (uint16_t tag : tags) {
        uint32_t at = 0;
        if (find_tag(ordered_block{block, size, big_endian}, tag, &at) && in_bounds(size, at, 19)) {
            text = block + at;
            break;
        }
    }
    // "YYYY:MM:DD hh:mm:ss"; a year of 0000 means the camera had no clock set.
    if (text == nullptr || memcmp(text, "0000", 4) == 0)
        return 0;
    return datetime_text_to_unix(text);
}

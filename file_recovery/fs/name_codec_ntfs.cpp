// NTFS names are UTF-16LE; the engine's texts are UTF-8. The library's own converters
// follow the process locale, which the engine never sets, so the NTFS sources convert
// through the engine's name codec, and back here for the library's lookups.
#include "file_recovery/fs/ntfs_glue.h"

#include "file_recovery/fs/name_codec.h"

std::string ntfs_name_to_utf8(const void *units, size_t count)
{
    // Names in a record need not be aligned for 16-bit loads: copy the units first.
    std::vector<uint16_t> aligned(count);
    if (count > 0)
        memcpy(aligned.data(), units, 2 * count);
    std::string out(count * 3 + 1, '\0');
    out.resize(name_from_utf16(aligned.data(), count, out.data(), out.size()));
    return out;
}

bool ntfs_utf8_to_name(const char *text, std::vector<ntfschar> *out)
{
    out->clear();
    const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
    while (*p != 0) {
        uint32_t cp;
        int extra;
        if (*p < 0x80) {
            cp = *p;
            extra = 0;
        } else if ((*p & 0xE0) == 0xC0) {
            cp = *p & 0x1F;
            extra = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0F;
            extra = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            cp = *p & 0x07;
            extra = 3;
        } else {
            return false;
        }
        p++;
        for (int i = 0; i < extra; i++, p++) {
            if ((*p & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (*p & 0x3F);
        }
        static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out->push_back(cpu_to_le16(static_cast<u16>(0xD800 + (cp >> 10))));
            out->push_back(cpu_to_le16(static_cast<u16>(0xDC00 + (cp & 0x3FF))));
        } else {
            out->push_back(cpu_to_le16(static_cast<u16>(cp)));
        }
    }
    return true;
}

// NTFS names are UTF-16LE; the engine's texts are UTF-8. The library's own converters
// follow the process locale, which the engine never sets, so the NTFS sources convert
// here. Unpaired surrogates become U+FFFD.
#include "file_recovery/fs/ntfs_glue.h"

static void append_utf8(std::string *out, uint32_t cp)
{
    if (cp < 0x80) {
        *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out += static_cast<char>(0xC0 | (cp >> 6));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += static_cast<char>(0xE0 | (cp >> 12));
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (cp >> 18));
        *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string ntfs_name_to_utf8(const void *units, size_t count)
{
    const uint8_t *p = static_cast<const uint8_t *>(units);
    std::string out;
    out.reserve(count * 3);
    for (size_t i = 0; i < count; i++) {
        uint32_t u = le16_at(p, 2 * i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
            uint32_t low = le16_at(p, 2 * (i + 1));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(&out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i++;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF)
            u = 0xFFFD;
        append_utf8(&out, u);
    }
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

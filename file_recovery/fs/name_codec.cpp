#include "file_recovery/fs/name_codec.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

// Appends one UTF-8 character when it fits with the final NUL; false when it does not.
static bool put_utf8(uint32_t cp, char *out, size_t out_size, size_t *pos)
{
    char tmp[4];
    size_t n;
    if (cp < 0x80) {
        tmp[0] = static_cast<char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        tmp[0] = static_cast<char>(0xC0 | (cp >> 6));
        tmp[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        tmp[0] = static_cast<char>(0xE0 | (cp >> 12));
        tmp[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        tmp[2] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        tmp[0] = static_cast<char>(0xF0 | (cp >> 18));
        tmp[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        tmp[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        tmp[3] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    if (*pos + n + 1 > out_size)
        return false;
    memcpy(out + *pos, tmp, n);
    *pos += n;
    return true;
}

size_t name_from_utf16(const uint16_t *units, size_t count, char *out, size_t out_size)
{
    if (out_size == 0)
        return 0;
    size_t pos = 0;
    for (size_t i = 0; i < count && units[i] != 0; i++) {
        uint32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            i++;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (!put_utf8(cp, out, out_size, &pos))
            break;
    }
    out[pos] = '\0';
    return pos;
}

namespace {
// One converter per thread: iconv descriptors keep state and are not shared.
struct oem_converter_t {
    iconv_t cd = iconv_open("UTF-8", "CP936");
    ~oem_converter_t()
    {
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    }
};
} // namespace

size_t name_from_oem(const uint8_t *bytes, size_t count, char *out, size_t out_size)
{
    if (out_size == 0)
        return 0;
    thread_local oem_converter_t conv;
    size_t pos = 0;
    size_t i = 0;
    while (i < count && bytes[i] != 0) {
        if (bytes[i] < 0x80 || conv.cd == reinterpret_cast<iconv_t>(-1)) {
            if (!put_utf8(bytes[i] < 0x80 ? bytes[i] : 0xFFFD, out, out_size, &pos))
                break;
            i++;
            continue;
        }
        // A CP936 character is one or two bytes; convert it alone so a bad byte costs
        // only itself.
        char utf8[8];
        bool done = false;
        for (size_t len = 1; len <= 2 && i + len <= count && !done; len++) {
            iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
            char *in = reinterpret_cast<char *>(const_cast<uint8_t *>(bytes + i));
            size_t in_left = len;
            char *o = utf8;
            size_t o_left = sizeof(utf8);
            if (iconv(conv.cd, &in, &in_left, &o, &o_left) != static_cast<size_t>(-1) && in_left == 0 &&
                o != utf8) {
                size_t n = static_cast<size_t>(o - utf8);
                if (pos + n + 1 > out_size) {
                    out[pos] = '\0';
                    return pos;
                }
                memcpy(out + pos, utf8, n);
                pos += n;
                i += len;
                done = true;
            }
        }
        if (!done) {
            if (!put_utf8(0xFFFD, out, out_size, &pos))
                break;
            i++;
        }
    }
    out[pos] = '\0';
    return pos;
}

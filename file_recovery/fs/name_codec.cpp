#include "file_recovery/fs/name_codec.h"

#include "platform/text_convert.h"

#include <cstring>
#include <string>

// Copies UTF-8 text into out with its NUL, cut before the first character that would
// not fit whole.
static size_t put_cut(const std::string &text, char *out, size_t out_size)
{
    size_t n = text.size() < out_size - 1 ? text.size() : out_size - 1;
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        n--; // text[n] continues a character: cut before that character's start
    memcpy(out, text.data(), n);
    out[n] = '\0';
    return n;
}

size_t name_from_utf16(const uint16_t *units, size_t count, char *out, size_t out_size)
{
    if (out_size == 0)
        return 0;
    std::u16string name;
    for (size_t i = 0; i < count && units[i] != 0; i++)
        name += static_cast<char16_t>(units[i]);
    return put_cut(utf16_to_utf8(name), out, out_size);
}

size_t name_from_oem(const uint8_t *bytes, size_t count, char *out, size_t out_size)
{
    if (out_size == 0)
        return 0;
    size_t n = 0;
    while (n < count && bytes[n] != 0)
        n++;
    return put_cut(oem_to_utf8(reinterpret_cast<const char *>(bytes), n), out, out_size);
}

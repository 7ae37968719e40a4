// NTFS names are UTF-16LE; the engine's texts are UTF-8. The library's own converters
// follow the process locale, which the engine never sets, so the NTFS sources convert
// through the engine's name codec, and back here for the library's lookups.
#include "file_recovery/fs/ntfs/ntfs_internal.h"

#include "file_recovery/fs/name_codec.h"
#include "platform/text_convert.h"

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
    std::string_view in(text);
    if (!utf8_is_valid(in))
        return false; // a name that is not UTF-8 names no file
    for (char16_t unit : utf8_to_utf16(in))
        out->push_back(cpu_to_le16(static_cast<u16>(unit)));
    return true;
}

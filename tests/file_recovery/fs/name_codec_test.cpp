// Names from the disk into UTF-8: UTF-16 long names and CP936 short names, cut on a
// whole character when the room ends.
#include "file_recovery/fs/name_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NameCodec, Utf16)
{
    struct {
        std::u16string in;
        size_t room;
        std::string out;
    } rows[] = {
        {u"report.txt", 64, "report.txt"},
        {u"长文件名", 64, "长文件名"},
        {u"\U0001F600.jpg", 64, "\xF0\x9F\x98\x80.jpg"},          // a surrogate pair
        {std::u16string(1, char16_t(0xD800)) + u"x", 64, "\xEF\xBF\xBDx"}, // an unpaired half
        {std::u16string(1, char16_t(0xDC00)), 64, "\xEF\xBF\xBD"},
        {std::u16string(u"ab\0cd", 5), 64, "ab"},                // a NUL ends the name
        {u"长文件名", 10, "长文件"},                              // 9 bytes and the NUL
        {u"长文件名", 9, "长文"},
    };
    for (auto &r : rows) {
        std::string buffer(r.room, '#');
        size_t n = name_from_utf16(reinterpret_cast<const uint16_t *>(r.in.data()), r.in.size(), buffer.data(),
                                   buffer.size());
        EXPECT_EQ(r.out, std::string(buffer.data(), n));
        EXPECT_EQ('\0', buffer[n]);
    }
}

TEST(NameCodec, Cp936)
{
    struct {
        std::string in;
        size_t room;
        std::string out;
    } rows[] = {
        {"README", 64, "README"},
        {"\xCA\xFD\xBE\xDD", 64, "数据"},
        {"\xCA\xFD\xBE", 64, "数\xEF\xBF\xBD"},     // a lead byte without its trail
        {"A\xFF" "B", 64, "A\xEF\xBF\xBD" "B"},      // a byte no character starts with
        {"\xCA\xFD\xBE\xDD", 6, "数"},
    };
    for (auto &r : rows) {
        std::string buffer(r.room, '#');
        size_t n = name_from_oem(reinterpret_cast<const uint8_t *>(r.in.data()), r.in.size(), buffer.data(),
                                 buffer.size());
        EXPECT_EQ(r.out, std::string(buffer.data(), n)) << r.in;
        EXPECT_EQ('\0', buffer[n]);
    }
}

} // namespace

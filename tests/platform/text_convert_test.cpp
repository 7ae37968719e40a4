#include "platform/text_convert.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string FFFD = "\xEF\xBF\xBD";

TEST(TextConvert, Utf16ToUtf8)
{
    struct {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"readme.txt", "readme.txt"},
        {u"长文件名文档.txt", "长文件名文档.txt"},
        {std::u16string({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},       // U+1F600 from its pair
        {std::u16string({u'a', 0xD83D}), "a" + FFFD},                  // high half at the end
        {std::u16string({0xDE00, u'b'}), FFFD + "b"},                  // low half alone
        {std::u16string({0xD83D, u'c', 0xDE00}), FFFD + "c" + FFFD},   // halves apart
        {std::u16string({0xD83D, 0xD83D, 0xDE00}), FFFD + "\xF0\x9F\x98\x80"},
        {std::u16string({u'x', 0, u'y'}), std::string("x\0y", 3)},     // NUL is a character
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.out, utf16_to_utf8(c.in)) << testing::PrintToString(c.out);
}

TEST(TextConvert, Utf8ToUtf16AndWide)
{
    EXPECT_EQ(u"数据 \U0001F600", utf8_to_utf16("数据 \xF0\x9F\x98\x80"));
    EXPECT_EQ(L"数据 \U0001F600", utf8_to_wide("数据 \xF0\x9F\x98\x80"));
    EXPECT_EQ("数据 \xF0\x9F\x98\x80", wide_to_utf8(L"数据 \U0001F600"));
    // Every byte that starts no valid sequence becomes one U+FFFD.
    struct {
        std::string in;
        std::u16string out;
    } bad[] = {
        {"a\xFF" "b", u"a\uFFFDb"},
        {"\xC0\x80", u"\uFFFD\uFFFD"},            // overlong NUL
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"x\xE4\xB8", u"x\uFFFD\uFFFD"},          // cut at the end
    };
    for (const auto &c : bad) {
        EXPECT_EQ(c.out, utf8_to_utf16(c.in));
        EXPECT_FALSE(utf8_is_valid(c.in));
    }
    EXPECT_TRUE(utf8_is_valid("长文件名"));
    // Wide values that are no characters; a UTF-16 pair copied into wchar_t is read.
    EXPECT_EQ(FFFD + FFFD, wide_to_utf8(std::wstring({static_cast<wchar_t>(0x110000), static_cast<wchar_t>(0xDC00)})));
    EXPECT_EQ("\xF0\x9F\x98\x80", wide_to_utf8(std::wstring({0xD83D, 0xDE00})));
}

TEST(TextConvert, OemCodePage936)
{
    // 8.3 names and labels: "长文" in CP936, plain ASCII, a cut lead byte, an undefined byte.
    EXPECT_EQ("长文", oem_to_utf8("\xB3\xA4\xCE\xC4", 4));
    EXPECT_EQ("README  TXT", oem_to_utf8("README  TXT", 11));
    EXPECT_EQ("A" + FFFD, oem_to_utf8("A\xB3", 2));
    EXPECT_EQ("A" + FFFD + "B", oem_to_utf8("A\xFF" "B", 3));
    EXPECT_EQ("", oem_to_utf8("", 0));
}

TEST(TextConvert, MultiByteToWideChar)
{
    // Size query, NUL counted with -1, exact fit, too small.
    EXPECT_EQ(3, MultiByteToWideChar(CP_ACP, 0, "长文", -1, nullptr, 0));
    wchar_t w[8] = {};
    EXPECT_EQ(3, MultiByteToWideChar(CP_UTF8, 0, "长文", -1, w, 3));
    EXPECT_STREQ(L"长文", w);
    EXPECT_EQ(2, MultiByteToWideChar(CP_UTF8, 0, "长文", 6, w, 8));
    SetLastError(0);
    EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, "长文", -1, w, 2));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    // Invalid input: replaced, or refused when the caller asks.
    EXPECT_EQ(3, MultiByteToWideChar(CP_ACP, 0, "a\xFF" "b", 3, w, 8));
    EXPECT_EQ(L'\uFFFD', w[1]);
    EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "a\xFF" "b", 3, w, 8));
    EXPECT_EQ(ERROR_NO_UNICODE_TRANSLATION, GetLastError());
    // The OEM code page reads CP936; an unknown code page is refused.
    EXPECT_EQ(2, MultiByteToWideChar(CP_OEMCP, 0, "\xB3\xA4\xCE\xC4", 4, w, 8));
    EXPECT_EQ(L'长', w[0]);
    EXPECT_EQ(0, MultiByteToWideChar(1252, 0, "a", 1, w, 8));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, "a", 0, w, 8));
}

TEST(TextConvert, WideCharToMultiByte)
{
    EXPECT_EQ(7, WideCharToMultiByte(CP_ACP, 0, L"长文", -1, nullptr, 0, nullptr, nullptr));
    char t[16] = {};
    EXPECT_EQ(7, WideCharToMultiByte(CP_ACP, 0, L"长文", -1, t, sizeof(t), nullptr, nullptr));
    EXPECT_STREQ("长文", t);
    EXPECT_EQ(0, WideCharToMultiByte(CP_ACP, 0, L"长文", -1, t, 6, nullptr, nullptr));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    BOOL used = 1;
    EXPECT_EQ(1, WideCharToMultiByte(CP_ACP, 0, L"a", 1, t, sizeof(t), "?", &used));
    EXPECT_EQ(0, used);
    const wchar_t lone[] = {static_cast<wchar_t>(0xDC00), 0};
    EXPECT_EQ(3, WideCharToMultiByte(CP_ACP, 0, lone, 1, t, sizeof(t), nullptr, &used));
    EXPECT_EQ(1, used);
    // UTF-8 takes no default character, as on Windows.
    EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, 0, L"a", 1, t, sizeof(t), "?", nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

} // namespace

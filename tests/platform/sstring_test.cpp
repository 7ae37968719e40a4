#include "platform/kit/sstring.h"

#include <gtest/gtest.h>

TEST(SString, WideFormatTakesWindowsConventions)
{
    SStringW s;
    s.Format(L"%s|%c|%S|%d|%I64u|%5.1f|%%", L"宽字符", L'字', "narrow", -3, 1234567890123ULL, 2.25);
    EXPECT_EQ(std::wstring(L"宽字符|字|narrow|-3|1234567890123|  2.2|%"), s);
    s.AppendFormat(L"%ls!", L"x");
    EXPECT_EQ(L'!', s.back());
    SStringA a;
    a.Format("%s %S %07llu", "a", L"wide", 42ULL);
    EXPECT_EQ(std::string("a wide 0000042"), a);
}

TEST(SString, MixedWidthArgumentsKeepNonAsciiText)
{
    SStringW w;
    w.Format(L"[%S]", "长文");
    EXPECT_EQ(std::wstring(L"[长文]"), w);
    SStringA a;
    a.Format("[%S]", L"数据");
    EXPECT_EQ(std::string("[数据]"), a);
}

TEST(SString, Pieces)
{
    SStringW s(L"  Hello World  ");
    s.Trim();
    EXPECT_EQ(SStringW(L"Hello World"), s);
    EXPECT_EQ(SStringW(L"Hello"), s.Left(5));
    EXPECT_EQ(SStringW(L"World"), s.Right(5));
    EXPECT_EQ(SStringW(L"World"), s.Mid(6));
    EXPECT_EQ(SStringW(), s.Mid(100));
    EXPECT_EQ(6, s.Find(L"World"));
    EXPECT_EQ(-1, s.Find(L'z'));
    EXPECT_EQ(7, s.ReverseFind(L'o'));
    EXPECT_EQ(0, s.CompareNoCase(L"hello world"));
    EXPECT_EQ(1, s.Replace(L"World", L"世界"));
    EXPECT_EQ(SStringW(L"Hello 世界"), s);
}

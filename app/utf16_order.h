#pragma once
// Ordering of wide strings by their UTF-16 code units (ordinal order). wchar_t holds
// whole code points here, so characters above U+FFFF, which UTF-16 writes as surrogate
// pairs (D800-DFFF), sort before U+E000-U+FFFF, as they would in UTF-16.
#include <algorithm>
#include <cstdint>
#include <string>

struct Utf16Less {
    static uint32_t Rank(wchar_t c)
    {
        auto cp = static_cast<uint32_t>(c);
        if (cp < 0xD800)
            return cp;
        if (cp >= 0x10000)
            return cp; // 0x10000..0x10FFFF: between the low BMP and what follows
        if (cp < 0xE000)
            return 0x110000 + cp; // a lone surrogate: after every pair
        return 0x200000 + cp;     // U+E000..U+FFFF: after every surrogate
    }
    bool operator()(const std::wstring &a, const std::wstring &b) const
    {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](wchar_t x, wchar_t y) { return Rank(x) < Rank(y); });
    }
};

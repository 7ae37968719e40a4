/*
 * Parses the attribute texts of layouts and skins into ints, bools, int lists, margins and
 * colours, and converts between UTF-8 and wide text. Every parser trims blanks and refuses
 * trailing text rather than taking a prefix. ParseBool, ParseIntList and the colour channels all
 * rely on ParseInt, so its rules about sign, "0x" and 32-bit hex carry over to them. Failures
 * return false or an empty list and leave the output unchanged.
 */
#include "platform/kit/values.h"

#include <QString>
#include <cmath>
#include <cwchar>

namespace SOUI {

SStringW S_CA2W(const char *text, UINT)
{
    // Null text becomes an empty string; the code page argument is not used.
    return SStringW(QString::fromUtf8(text ? text : "").toStdWString());
}

SStringA S_CW2A(const wchar_t *text, UINT)
{
    return SStringA(QString::fromWCharArray(text ? text : L"").toUtf8().toStdString());
}

bool ParseInt(const SStringW &text, int &value)
{
    SStringW t(text);
    t.Trim();
    if (t.empty())
        return false;
    const wchar_t *p = t.c_str();
    bool neg = false;
    if (*p == L'-' || *p == L'+')
        neg = *p++ == L'-';
    int base = 10;
    if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X')) {
        base = 16;
        p += 2;
    }
    if (!*p)
        return false;
    wchar_t *end = nullptr;
    unsigned long long v = std::wcstoull(p, &end, base);
    // Example: "12px" stops at 'p' and is refused.
    if (!end || *end)
        return false;
    // Hexadecimal values fill all 32 bits (colours, flag words); decimal ones are ints.
    long long s = base == 16 ? static_cast<long long>(static_cast<int32_t>(static_cast<uint32_t>(v)))
                             : static_cast<long long>(v);
    value = static_cast<int>(neg ? -s : s);
    return true;
}

int ParseIntOr(const SStringW &text, int fallback)
{
    int v;
    return ParseInt(text, v) ? v : fallback;
}

bool ParseBool(const SStringW &text)
{
    SStringW t(text);
    t.Trim().MakeLower();
    if (t == L"true" || t == L"yes")
        return true;
    int v;
    // "no", "false" and any other non-numeric text fail ParseInt and give false; "2" gives true.
    return ParseInt(t, v) && v != 0;
}

std::vector<int> ParseIntList(const SStringW &text)
{
    std::vector<int> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(L',', start);
        // An empty part fails ParseInt, so "", "1,,2" and a trailing comma all give an empty list.
        SStringW part = text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
        int v;
        if (!ParseInt(part, v))
            return {};
        out.push_back(v);
        if (comma == std::wstring::npos)
            break;
        start = comma + 1;
    }
    return out;
}

bool ParseMargin(const SStringW &text, CRect &m)
{
    std::vector<int> v = ParseIntList(text);
    switch (v.size()) {
    case 1:
        m.SetRect(v[0], v[0], v[0], v[0]);
        return true;
    case 2:
        // Example: "4,8" gives left 4, top 8, right 4, bottom 8. Three values are refused.
        m.SetRect(v[0], v[1], v[0], v[1]);
        return true;
    case 4:
        m.SetRect(v[0], v[1], v[2], v[3]);
        return true;
    default:
        return false;
    }
}

static int hexval(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

static bool channel(const SStringW &part, bool alpha, int &out)
{
    SStringW t(part);
    t.Trim();
    // Only the alpha channel may be a fraction: "0.5" becomes lround(127.5), which is 128.
    if (alpha && t.find(L'.') != std::wstring::npos) {
        wchar_t *end = nullptr;
        double d = std::wcstod(t.c_str(), &end);
        if (!end || *end || d < 0 || d > 1)
            return false;
        out = static_cast<int>(std::lround(d * 255));
        return true;
    }
    int v;
    if (!ParseInt(t, v) || v < 0 || v > 255)
        return false;
    out = v;
    return true;
}

bool ParseColor(const SStringW &text, COLORREF &color)
{
    SStringW t(text);
    t.Trim();
    if (t.empty())
        return false;
    if (t[0] == L'#') {
        SStringW h = t.Mid(1);
        for (wchar_t c : h)
            if (hexval(c) < 0)
                return false;
        int r, g, b, a = 255;
        if (h.size() == 3) {
            // One digit per channel is repeated: "#abc" gives 0xaa, 0xbb, 0xcc.
            r = hexval(h[0]) * 17, g = hexval(h[1]) * 17, b = hexval(h[2]) * 17;
        } else if (h.size() == 6 || h.size() == 8) {
            r = hexval(h[0]) * 16 + hexval(h[1]);
            g = hexval(h[2]) * 16 + hexval(h[3]);
            b = hexval(h[4]) * 16 + hexval(h[5]);
            if (h.size() == 8)
                a = hexval(h[6]) * 16 + hexval(h[7]);
        } else {
            return false;
        }
        color = RGBA(r, g, b, a);
        return true;
    }
    SStringW lower(t);
    lower.MakeLower();
    bool rgba = lower.compare(0, 5, L"rgba(") == 0;
    bool rgb = !rgba && lower.compare(0, 4, L"rgb(") == 0;
    if ((!rgb && !rgba) || lower.back() != L')')
        return false;
    // The prefix and the closing ")" are dropped: "rgb(1,2,3)" leaves "1,2,3".
    SStringW inner = lower.substr(rgba ? 5 : 4, lower.size() - (rgba ? 6 : 5));
    std::vector<SStringW> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = inner.find(L',', start);
        parts.push_back(inner.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
        if (comma == std::wstring::npos)
            break;
        start = comma + 1;
    }
    if (parts.size() != (rgba ? 4u : 3u))
        return false;
    // Alpha stays 255 for rgb(), which has three parts.
    int c[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < parts.size(); i++)
        if (!channel(parts[i], i == 3, c[i]))
            return false;
    color = RGBA(c[0], c[1], c[2], c[3]);
    return true;
}

} // namespace SOUI

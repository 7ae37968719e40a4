#pragma once
// Attribute values as layouts, skins and the UI definition write them.
#include "platform/kit/sstring.h"
#include "platform/kit/types.h"

namespace SOUI {

// Text conversions of the kit. The ANSI code page is UTF-8 on this system, so both
// code pages convert the same way; malformed input becomes U+FFFD.
#ifndef CP_ACP
#define CP_ACP 0u
#define CP_UTF8 65001u
#endif
SStringW S_CA2W(const char *text, UINT codepage = CP_ACP);
SStringA S_CW2A(const wchar_t *text, UINT codepage = CP_ACP);
inline SStringW S_CA2W(const std::string &text, UINT cp = CP_ACP) { return S_CA2W(text.c_str(), cp); }
inline SStringA S_CW2A(const std::wstring &text, UINT cp = CP_ACP) { return S_CW2A(text.c_str(), cp); }

// Decimal, or hexadecimal with "0x"; leading blanks and a sign allowed.
bool ParseInt(const SStringW &text, int &value);
int ParseIntOr(const SStringW &text, int fallback);
// "1"/"0", "true"/"false", "yes"/"no".
bool ParseBool(const SStringW &text);
// "#rgb", "#rrggbb", "#rrggbbaa", "rgb(r,g,b)", "rgba(r,g,b,a)" (a 0-255, or 0.0-1.0
// when written with a point). Colours from text are opaque unless given an alpha.
// An empty or malformed text is refused.
bool ParseColor(const SStringW &text, COLORREF &color);
// Up to four comma-separated integers; one value applies to all sides, two to
// horizontal and vertical.
bool ParseMargin(const SStringW &text, CRect &margins);
// Comma-separated integers.
std::vector<int> ParseIntList(const SStringW &text);

} // namespace SOUI

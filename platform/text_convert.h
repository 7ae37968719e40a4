#pragma once
// The one text converter of the project. The ANSI code page is UTF-8; on-disk names in
// UTF-16 (char16_t) and wide kit strings (wchar_t, UTF-32 here) convert through these
// functions and nothing else. Nothing here depends on the C locale, so nobody needs to
// call setlocale.
#include <cstddef>
#include <string>
#include <string_view>

// UTF-16 to UTF-8: surrogate pairs are decoded, an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
std::string utf16_to_utf8(const char16_t *units, size_t count);
// UTF-8 to UTF-16: code points above U+FFFF become surrogate pairs; every byte that
// does not start a valid sequence (overlong forms, encoded surrogates, values above
// U+10FFFF, cut sequences) becomes one U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// wchar_t (UTF-32) to UTF-8 and back; values that are not characters become U+FFFD.
std::string wide_to_utf8(std::wstring_view text);
std::wstring utf8_to_wide(std::string_view text);

// True when the bytes are well-formed UTF-8.
bool utf8_is_valid(std::string_view text);

// Bytes in the legacy OEM code page (CP936: 8.3 short names, boot-sector labels) to
// UTF-8. A byte sequence CP936 does not define becomes U+FFFD and decoding goes on.
std::string oem_to_utf8(const char *bytes, size_t count);

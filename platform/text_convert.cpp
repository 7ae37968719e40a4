/*
 * Converts text between UTF-8, UTF-16, wchar_t UTF-32 and the CP936 OEM code page, and implements
 * MultiByteToWideChar and WideCharToMultiByte on top of those conversions. Decoding goes through
 * next_utf8 and encoding through append_utf8, so every conversion replaces bad input with U+FFFD
 * in the same way instead of failing. The OEM conversion uses iconv with one descriptor per thread
 * and keeps only ASCII when CP936 cannot be opened. The Windows entry points convert the whole
 * input into a string first and then hand it to deliver, which applies the size-query and
 * buffer-size rules.
 */
#include "platform/text_convert.h"

#include "platform/win32.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace {

// U+FFFD, written for every byte or value that cannot be converted.
const char32_t REPLACEMENT = 0xFFFD;

bool is_surrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// Encodes one code point as 1 to 4 bytes; surrogates and values above U+10FFFF become U+FFFD
// first. Example: U+00E9 gives 0xC3 0xA9, that is 0xC0|3 and 0x80|0x29.
void append_utf8(std::string &out, char32_t c)
{
    if (c > 0x10FFFF || is_surrogate(c))
        c = REPLACEMENT;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 sequence at text[*pos]; advances *pos past it, or past one byte
// when the bytes there are not a valid sequence (then *ok is false).
char32_t next_utf8(std::string_view text, size_t *pos, bool *ok)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    size_t n = text.size();
    size_t i = *pos;
    unsigned char b = p[i];
    *ok = true;
    if (b < 0x80) {
        *pos = i + 1;
        return b;
    }
    size_t len;
    char32_t c;
    char32_t min;
    // Lead bytes 0xC0 and 0xC1 fall to the invalid case because they could only begin an overlong
    // 2-byte form; 0xF4 is the highest lead byte that can stay within U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        c = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        c = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        c = b & 0x07;
        min = 0x10000;
    } else {
        *ok = false;
        *pos = i + 1;
        return REPLACEMENT;
    }
    // A sequence cut short by the end of the text counts as one bad byte; each byte after it is
    // then decoded on its own, so each becomes its own U+FFFD.
    if (n - i < len) {
        *ok = false;
        *pos = i + 1;
        return REPLACEMENT;
    }
    for (size_t k = 1; k < len; k++) {
        unsigned char t = p[i + k];
        if ((t & 0xC0) != 0x80) {
            *ok = false;
            *pos = i + 1;
            return REPLACEMENT;
        }
        c = (c << 6) | (t & 0x3F);
    }
    // Overlong forms fail the per-length minimum: E0 80 80 decodes to 0, which is below 0x800.
    // Values above U+10FFFF and encoded surrogates are rejected here as well.
    if (c < min || c > 0x10FFFF || is_surrogate(c)) {
        *ok = false;
        *pos = i + 1;
        return REPLACEMENT;
    }
    *pos = i + len;
    return c;
}

} // namespace

std::string utf16_to_utf8(const char16_t *units, size_t count)
{
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; i++) {
        char32_t c = units[i];
        // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            i++;
        }
        append_utf8(out, c); // a lone surrogate turns into U+FFFD there
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text)
{
    return utf16_to_utf8(text.data(), text.size());
}

std::u16string utf8_to_utf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        bool ok;
        char32_t c = next_utf8(text, &pos, &ok);
        // Code points above U+FFFF are split into a pair: 0x1F600 - 0x10000 = 0xF600, which gives
        // 0xD800+0x3D and 0xDC00+0x200.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string wide_to_utf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        char32_t c = static_cast<char32_t>(text[i]);
        // Text copied unit by unit from UTF-16 keeps its pairs readable.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            i++;
        }
        append_utf8(out, c);
    }
    return out;
}

std::wstring utf8_to_wide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        bool ok;
        // Invalid bytes already arrive as U+FFFD from next_utf8, so the ok flag is not needed
        // here.
        out += static_cast<wchar_t>(next_utf8(text, &pos, &ok));
    }
    return out;
}

bool utf8_is_valid(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size()) {
        bool ok;
        next_utf8(text, &pos, &ok);
        if (!ok)
            return false;
    }
    return true;
}

// Decodes into a 256-byte output buffer, appending whatever each iconv call produced before its
// result is examined.
std::string oem_to_utf8(const char *bytes, size_t count)
{
    // One conversion state per thread: iconv descriptors must not be shared.
    struct converter_t {
        iconv_t cd = iconv_open("UTF-8", "CP936");
        ~converter_t()
        {
            if (cd != reinterpret_cast<iconv_t>(-1))
                iconv_close(cd);
        }
    };
    // thread_local gives each thread its own descriptor, opened on first use and closed when the
    // thread exits; a failed open leaves -1, which selects the ASCII fallback below.
    thread_local converter_t converter;
    iconv_t cd = converter.cd;
    std::string out;
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No CP936 tables installed: keep ASCII, mark the rest.
        for (size_t i = 0; i < count; i++)
            append_utf8(out, static_cast<unsigned char>(bytes[i]) < 0x80 ? static_cast<unsigned char>(bytes[i])
                                                                          : REPLACEMENT);
        return out;
    }
    // Resets any shift state left by this thread's previous call.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(bytes);
    size_t in_left = count;
    char buf[256];
    while (in_left > 0) {
        char *o = buf;
        size_t o_left = sizeof(buf);
        size_t r = iconv(cd, &in, &in_left, &o, &o_left);
        out.append(buf, static_cast<size_t>(o - buf));
        if (r != static_cast<size_t>(-1))
            continue;
        // E2BIG only means the output buffer filled up; the loop appends it and continues from
        // where iconv stopped.
        if (errno == E2BIG)
            continue;
        // EILSEQ or a sequence cut at the end: one replacement, skip one byte.
        append_utf8(out, REPLACEMENT);
        in++;
        in_left--;
        // Resets the state after the skipped byte so that a half-read multibyte sequence does not
        // affect the next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

// ---- MultiByteToWideChar / WideCharToMultiByte -------------------------------------

namespace {

// Copies a converted text to the caller per the Windows rules: a length of -1 counted
// the terminating NUL in; a zero-sized destination asks for the size.
template <typename Ch>
int deliver(const std::basic_string<Ch> &converted, Ch *dest, int dest_length)
{
    if (converted.size() > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int need = static_cast<int>(converted.size());
    // A zero destination length is a size query: the needed count comes back and dest is not
    // touched, even when it is null.
    if (dest_length == 0)
        return need;
    // A buffer that is too small receives nothing, not a partial text.
    if (dest == nullptr || dest_length < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (need > 0)
        memcpy(dest, converted.data(), converted.size() * sizeof(Ch));
    return need;
}

} // namespace

int MultiByteToWideChar(UINT code_page, DWORD flags, const char *text, int length, wchar_t *wide,
                        int wide_length)
{
    // A length of 0 is an error, not an empty conversion. A length of -1 means NUL-terminated, and
    // then the NUL is converted and counted too.
    if (text == nullptr || length < -1 || length == 0 || wide_length < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = length == -1 ? strlen(text) + 1 : static_cast<size_t>(length);
    std::string_view in(text, n);
    std::wstring out;
    // CP_ACP is treated as UTF-8. MB_ERR_INVALID_CHARS makes any bad byte fail the whole call
    // instead of becoming U+FFFD.
    if (code_page == CP_ACP || code_page == CP_UTF8) {
        if ((flags & MB_ERR_INVALID_CHARS) != 0 && !utf8_is_valid(in)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        out = utf8_to_wide(in);
    } else if (code_page == CP_OEMCP || code_page == 936) {
        out = utf8_to_wide(oem_to_utf8(text, n));
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return deliver(out, wide, wide_length);
}

int WideCharToMultiByte(UINT code_page, DWORD, const wchar_t *wide, int wide_length, char *text, int length,
                        const char *default_char, BOOL *used_default)
{
    if (wide == nullptr || wide_length < -1 || wide_length == 0 || length < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // CP_UTF8 takes no default character (as on Windows); for CP_ACP, which is UTF-8
    // here, every character converts and a non-character becomes U+FFFD.
    if ((code_page != CP_ACP && code_page != CP_UTF8) ||
        (code_page == CP_UTF8 && (default_char != nullptr || used_default != nullptr))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminating NUL is converted too, so the returned count includes it.
    size_t n = wide_length == -1 ? wcslen(wide) + 1 : static_cast<size_t>(wide_length);
    std::wstring_view in(wide, n);
    std::string out = wide_to_utf8(in);
    // A replacement character that the input did not hold marks a non-character.
    if (used_default != nullptr)
        *used_default = out.find("\xEF\xBF\xBD") != std::string::npos &&
                                in.find(static_cast<wchar_t>(0xFFFD)) == std::wstring_view::npos
                            ? 1
                            : 0;
    return deliver(out, text, length);
}

/*
 * SStringW and SStringA derive from the standard strings and add Windows-style helpers. The
 * helpers take and return int positions, use -1 for "not found", and clamp out-of-range arguments
 * instead of throwing. Wide formatting rewrites the format through windows_format_to_glibc and
 * then runs vswprintf inside a Utf8FormatScope. Narrow formatting hands its format to vsnprintf as
 * given, under the same scope.
 */
#pragma once
// The kit's strings: SStringW (wide, wchar_t) and SStringA (bytes in the ANSI code
// page, which is UTF-8 here). Header-only so that non-GUI code (services) can use
// them without linking the GUI kit.
//
// Format follows the Windows conventions the callers are written for: in a wide
// format "%s" and "%c" take wide arguments and "%S"/"%C" narrow ones; in a narrow
// format the reverse. glibc reads them the other way round, so the format is
// rewritten before it reaches the C library.
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <string>
#include <vector>

namespace kit_detail {

// Mixed-width arguments (%S in a wide format, %S in a narrow one) are converted by the C
// library through the thread's locale. The ANSI code page is UTF-8 here, so formatting
// runs under a UTF-8 character type for its duration, on this thread only (the process
// locale is never changed).
class Utf8FormatScope {
public:
    Utf8FormatScope()
    {
        // The locale is created once per thread and kept for the thread's life. If "C.UTF-8"
        // cannot be made, newlocale gives 0 and the scope changes nothing.
        static thread_local locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        previous_ = utf8 != static_cast<locale_t>(0) ? uselocale(utf8) : static_cast<locale_t>(0);
    }
    // Only a locale that this scope actually replaced is put back.
    ~Utf8FormatScope()
    {
        if (previous_ != static_cast<locale_t>(0))
            uselocale(previous_);
    }
    // Copying is deleted so that the saved locale is restored exactly once.
    Utf8FormatScope(const Utf8FormatScope &) = delete;
    Utf8FormatScope &operator=(const Utf8FormatScope &) = delete;

private:
    locale_t previous_;
};

// Each conversion is handled in a fixed order: the '%' is copied, then flags, width and precision,
// then a length prefix is translated, then s, c, S and C are mapped. For example, wide "%-5s"
// becomes "%-5ls", wide "%S" becomes "%s", and narrow "%S" becomes "%ls".
template <typename Ch>
std::basic_string<Ch> windows_format_to_glibc(const Ch *fmt, bool wide)
{
    std::basic_string<Ch> out;
    for (const Ch *p = fmt; *p; ++p) {
        out += *p;
        if (*p != Ch('%'))
            continue;
        ++p;
        // "%%" is copied whole, so the second '%' is not read as the start of a new conversion.
        if (*p == Ch('%')) {
            out += *p;
            continue;
        }
        // flags, width, precision
        while (*p && std::basic_string<Ch>(1, *p).find_first_of(
                         std::basic_string<Ch>({Ch('-'), Ch('+'), Ch(' '), Ch('#'), Ch('0'), Ch('1'), Ch('2'),
                                                Ch('3'), Ch('4'), Ch('5'), Ch('6'), Ch('7'), Ch('8'), Ch('9'),
                                                Ch('.'), Ch('*')})) == 0) {
            out += *p;
            ++p;
        }
        bool has_len = false;
        // "%I64d" becomes "%lld"; has_len then keeps a following s or c from being remapped.
        if (*p == Ch('I') && p[1] == Ch('6') && p[2] == Ch('4')) { // %I64d
            out += Ch('l');
            out += Ch('l');
            p += 3;
            has_len = true;
        }
        // When any explicit length is given, s and c pass through untouched, so "%ls" stays "%ls"
        // in either width.
        while (*p == Ch('l') || *p == Ch('h') || *p == Ch('z') || *p == Ch('j') || *p == Ch('t') ||
               *p == Ch('L')) {
            out += *p;
            ++p;
            has_len = true;
        }
        // A format that ends inside a conversion stops here; the output keeps what was copied so
        // far.
        if (!*p)
            break;
        Ch c = *p;
        if (!has_len && (c == Ch('s') || c == Ch('c'))) {
            if (wide)
                out += Ch('l'); // wide format, %s = wide argument
            out += c;
        } else if (!has_len && (c == Ch('S') || c == Ch('C'))) {
            if (!wide)
                out += Ch('l'); // narrow format, %S = wide argument
            out += Ch(c == Ch('S') ? 's' : 'c');
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace kit_detail

class SStringW : public std::wstring {
public:
    using std::wstring::wstring;
    SStringW() = default;
    SStringW(const std::wstring &s) : std::wstring(s) {}
    SStringW(std::wstring &&s) : std::wstring(std::move(s)) {}
    // A null pointer gives an empty string instead of the undefined behaviour of
    // std::wstring(nullptr).
    SStringW(const wchar_t *s) : std::wstring(s ? s : L"") {}

    // The pointer is c_str(), so it stays valid only until the string is changed or destroyed.
    operator const wchar_t *() const { return c_str(); }

    int GetLength() const { return static_cast<int>(size()); }
    bool IsEmpty() const { return empty(); }
    void Empty() { clear(); }

    void Format(const wchar_t *fmt, ...)
    {
        va_list ap;
        va_start(ap, fmt);
        assign(FormatV(fmt, ap));
        va_end(ap);
    }
    void AppendFormat(const wchar_t *fmt, ...)
    {
        va_list ap;
        va_start(ap, fmt);
        append(FormatV(fmt, ap));
        va_end(ap);
    }
    // vswprintf reports a too-small buffer as a negative result, not as the size it needs, so the
    // buffer is doubled until the text fits. For example, 300 characters fail at 256 and succeed
    // at 512.
    static std::wstring FormatV(const wchar_t *fmt, va_list ap)
    {
        // The rewrite runs before the UTF-8 scope opens; only the C library call runs under it.
        std::wstring f = kit_detail::windows_format_to_glibc(fmt, true);
        kit_detail::Utf8FormatScope utf8;
        std::vector<wchar_t> buf(256);
        for (;;) {
            va_list aq;
            // Each attempt consumes a fresh copy of the arguments, so a retry reads them from the
            // start again.
            va_copy(aq, ap);
            int n = vswprintf(buf.data(), buf.size(), f.c_str(), aq);
            va_end(aq);
            if (n >= 0 && static_cast<size_t>(n) < buf.size())
                return std::wstring(buf.data(), static_cast<size_t>(n));
            // Once the buffer passes 2^24 characters, the loop gives up and returns an empty
            // string rather than growing without bound.
            if (buf.size() > (1u << 24))
                return std::wstring(); // a bad format, not a long text
            buf.resize(buf.size() * 2);
        }
    }

    // A negative count gives an empty string; a count past the end is clamped by substr.
    SStringW Left(int n) const { return substr(0, n < 0 ? 0 : static_cast<size_t>(n)); }
    // For example, "abcde".Right(3) is "cde" and Right(9) is the whole string; subtracting the
    // clamped k keeps the substr start in range.
    SStringW Right(int n) const
    {
        size_t k = n < 0 ? 0 : std::min(size(), static_cast<size_t>(n));
        return substr(size() - k);
    }
    // A start at or past the end gives an empty string instead of the throw substr would raise. A
    // negative length takes everything to the end.
    SStringW Mid(int first, int n = -1) const
    {
        if (first < 0)
            first = 0;
        if (static_cast<size_t>(first) >= size())
            return SStringW();
        return substr(static_cast<size_t>(first), n < 0 ? npos : static_cast<size_t>(n));
    }
    // A start past the end makes find return npos, which becomes -1.
    int Find(wchar_t c, int start = 0) const
    {
        size_t r = find(c, start < 0 ? 0 : static_cast<size_t>(start));
        return r == npos ? -1 : static_cast<int>(r);
    }
    int Find(const wchar_t *s, int start = 0) const
    {
        size_t r = find(s, start < 0 ? 0 : static_cast<size_t>(start));
        return r == npos ? -1 : static_cast<int>(r);
    }
    int ReverseFind(wchar_t c) const
    {
        size_t r = rfind(c);
        return r == npos ? -1 : static_cast<int>(r);
    }
    // The search resumes after the inserted text, so a replacement that contains the pattern is
    // not matched again. For example, "aa" with "a"→"aa" becomes "aaaa" with a count of 2. An
    // empty pattern is refused, because it would match at every position forever.
    int Replace(const wchar_t *from, const wchar_t *to)
    {
        std::wstring f(from), t(to);
        if (f.empty())
            return 0;
        int count = 0;
        for (size_t pos = 0; (pos = find(f, pos)) != npos; pos += t.size(), count++)
            replace(pos, f.size(), t);
        return count;
    }
    // towlower maps each code unit on its own, under the thread's current LC_CTYPE.
    SStringW &MakeLower()
    {
        for (auto &c : *this)
            c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
        return *this;
    }
    SStringW &MakeUpper()
    {
        for (auto &c : *this)
            c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
        return *this;
    }
    SStringW &TrimRight()
    {
        while (!empty() && std::iswspace(static_cast<wint_t>(back())))
            pop_back();
        return *this;
    }
    SStringW &TrimLeft()
    {
        size_t i = 0;
        while (i < size() && std::iswspace(static_cast<wint_t>((*this)[i])))
            i++;
        erase(0, i);
        return *this;
    }
    SStringW &Trim() { return TrimRight().TrimLeft(); }
    // Both sides are lower-cased copies, so the sign of compare is meaningful but its size is not
    // limited to -1 or 1.
    int CompareNoCase(const wchar_t *other) const
    {
        SStringW a(*this), b(other);
        a.MakeLower();
        b.MakeLower();
        return a.compare(b);
    }
};

class SStringA : public std::string {
public:
    using std::string::string;
    SStringA() = default;
    SStringA(const std::string &s) : std::string(s) {}
    SStringA(std::string &&s) : std::string(std::move(s)) {}
    SStringA(const char *s) : std::string(s ? s : "") {}

    operator const char *() const { return c_str(); }

    int GetLength() const { return static_cast<int>(size()); }
    bool IsEmpty() const { return empty(); }
    void Empty() { clear(); }

    void Format(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, fmt);
        assign(FormatV(fmt, ap));
        va_end(ap);
    }
    void AppendFormat(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, fmt);
        append(FormatV(fmt, ap));
        va_end(ap);
    }
    // The text is measured first with a null buffer, then written into a string of exactly that
    // length.
    static std::string FormatV(const char *fmt, va_list ap)
    {
        kit_detail::Utf8FormatScope utf8;
        va_list aq;
        va_copy(aq, ap);
        int n = vsnprintf(nullptr, 0, fmt, aq);
        va_end(aq);
        if (n < 0)
            return std::string();
        // The extra character gives room for the terminator that vsnprintf writes; resize then
        // drops it.
        std::string out(static_cast<size_t>(n) + 1, '\0');
        // ap itself is consumed here, once, after the measuring pass used a copy.
        vsnprintf(out.data(), out.size(), fmt, ap);
        out.resize(static_cast<size_t>(n));
        return out;
    }
    SStringA Left(int n) const { return substr(0, n < 0 ? 0 : static_cast<size_t>(n)); }
    SStringA Mid(int first, int n = -1) const
    {
        if (first < 0)
            first = 0;
        if (static_cast<size_t>(first) >= size())
            return SStringA();
        return substr(static_cast<size_t>(first), n < 0 ? npos : static_cast<size_t>(n));
    }
    int Find(char c, int start = 0) const
    {
        size_t r = find(c, start < 0 ? 0 : static_cast<size_t>(start));
        return r == npos ? -1 : static_cast<int>(r);
    }
    int ReverseFind(char c) const
    {
        size_t r = rfind(c);
        return r == npos ? -1 : static_cast<int>(r);
    }
};

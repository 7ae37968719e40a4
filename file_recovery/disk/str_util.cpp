/*
 * Provides byte-string helpers that fold only ASCII letters, so results do not depend on the
 * locale: case-blind compare and search, bounded name copies, blank trimming, and power-of-two
 * rounding.
 */
#include "file_recovery/disk/str_util.h"

#include "file_recovery/disk/alloc.h"

#include <cctype>
#include <cstring>

static int lower_c(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

int ascii_strncasecmp(const char *a, const char *b, uint32_t n)
{
    uint32_t i = 0;
    for (; i < n; i++) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        // The loop stops at a's terminator. If b ends first, its 0 byte differs from a's byte, so
        // the result is nonzero. The returned difference is taken from the bytes as given, not
        // from their folded forms.
        if (ca == 0 || (ca != cb && lower_c(ca) != lower_c(cb)))
            return static_cast<int>(ca) - static_cast<int>(cb);
    }
    return 0;
}

uint32_t copy_name(const char *source, char *destination, uint32_t n)
{
    uint32_t i = 0;
    // The destination must have room for up to 128 bytes: at most 127 characters plus the
    // terminator.
    while (source[i] != '\0' && i < n && i < 127) {
        destination[i] = source[i];
        i++;
    }
    destination[i] = '\0';
    return i;
}

void copy_name_trimmed(char *destination, const char *source, uint32_t n)
{
    uint32_t i = copy_name(source, destination, n);
    while (i > 0 && destination[i - 1] == ' ')
        i--;
    destination[i] = '\0';
}

char *trim_dup(char *text)
{
    if (text == nullptr)
        return nullptr;
    // Trimming moves the text pointer forward and writes a terminator into the caller's buffer, so
    // the source text is changed.
    while (*text != '\0' && isspace(static_cast<unsigned char>(*text)))
        text++;
    size_t len = strlen(text);
    while (len > 0 && isspace(static_cast<unsigned char>(text[len - 1])))
        len--;
    if (len == 0)
        return nullptr;
    text[len] = '\0';
    char *copy = static_cast<char *>(zalloc_or_die(len + 1));
    memcpy(copy, text, len);
    return copy;
}

const char *ascii_strcasestr(const char *haystack, const char *needle)
{
    size_t n = strlen(needle);
    // An empty needle matches at once unless the haystack is empty too; in that case the loop
    // never runs and the result is null.
    for (; *haystack != '\0'; haystack++)
        if (ascii_strncasecmp(haystack, needle, static_cast<uint32_t>(n)) == 0)
            return haystack;
    return nullptr;
}

uint32_t next_power_of_two(uint32_t n)
{
    uint32_t p = 1;
    // For n = 5, p runs 1, 2, 4, 8 and the result is 8. For n = 0 the result is 1. Above
    // 0x80000000, p stops at that value, stays below n, and the result is 0.
    while (p < n && p != 0x80000000u)
        p <<= 1;
    return p < n ? 0 : p;
}

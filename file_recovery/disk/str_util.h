#pragma once
// Small string helpers of the engine (C locale, byte strings).
#include <cstdint>

int ascii_strncasecmp(const char *a, const char *b, uint32_t n);
// Copy into a 128-byte field: stops at the source end, n or 127 characters.
uint32_t copy_name(const char *source, char *destination, uint32_t n);
// The same, then trailing blanks removed.
void copy_name_trimmed(char *destination, const char *source, uint32_t n);
// New text without leading and trailing white space, or null when nothing is left.
// The source is terminated after its last non-blank character in place.
char *trim_dup(char *text);
const char *ascii_strcasestr(const char *haystack, const char *needle);
uint32_t next_power_of_two(uint32_t n);

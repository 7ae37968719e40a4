#pragma once
// Names read from FAT and exFAT folders turned into the engine's text (UTF-8): long
// names are UTF-16, 8.3 short names are in the legacy OEM code page (CP936). The
// output always ends with a NUL and is cut on a whole character so that it fits.
#include <cstddef>
#include <cstdint>

// count UTF-16 units (a NUL unit ends the name early); surrogate pairs are decoded,
// unpaired halves become U+FFFD. Returns the bytes written before the NUL.
size_t name_from_utf16(const uint16_t *units, size_t count, char *out, size_t out_size);

// count CP936 bytes; a byte sequence that does not convert becomes U+FFFD.
size_t name_from_oem(const uint8_t *bytes, size_t count, char *out, size_t out_size);

#pragma once
// Reading header fields out of the bytes a format module is given. Field names follow
// the modules' convention: u16/u32/u64 are little-endian, be16/be32/be64 big-endian.
// Every read is bounds-checked in 64 bits (off <= size && n <= size - off), so an
// offset or length taken from the data can never reach outside the buffer; structs are
// never laid over the bytes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

#include "file_recovery/carve/format.h"
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/disk/time_util.h"
#include "file_recovery/fs/fs_util.h"

// True when the n bytes at off lie inside a buffer of size bytes.
inline bool in_bounds(uint64_t size, uint64_t off, uint64_t n)
{
    return off <= size && n <= size - off;
}

// True when the byte is a decimal digit.
inline bool is_digit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

// The value of the n decimal digits at p (which the caller has seen are digits).
inline int digits_value(const uint8_t *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; i++)
        v = v * 10 + (p[i] - '0');
    return v;
}

// Seconds since 1970 of a "YYYY:MM:DD hh:mm:ss" date and time (any one byte between
// the fields) read as local time; 0 unless every field is digits, or when the date
// lies before 1970. The caller has seen that the 19 bytes are there.
inline uint64_t datetime_text_to_unix(const uint8_t *p)
{
    static const int digit_at[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
    for (int i : digit_at)
        if (!is_digit(p[i]))
            return 0;
    return local_time_to_unix(digits_value(p, 4), digits_value(p + 5, 2), digits_value(p + 8, 2),
                              digits_value(p + 11, 2), digits_value(p + 14, 2), digits_value(p + 17, 2));
}

// True when the byte is printable ASCII (space to tilde).
inline bool format_printable(uint8_t c)
{
    return c >= 0x20 && c < 0x7F;
}

// Loads with no check, for fields a preceding in_bounds() already covers.
inline uint16_t load_u16(const uint8_t *p)
{
    return le16_at(p, 0);
}
inline uint32_t load_u32(const uint8_t *p)
{
    return le32_at(p, 0);
}
inline uint64_t load_u64(const uint8_t *p)
{
    return le64_at(p, 0);
}
inline uint16_t load_be16(const uint8_t *p)
{
    return be16_at(p, 0);
}
inline uint32_t load_be32(const uint8_t *p)
{
    return be32_at(p, 0);
}
inline uint64_t load_be64(const uint8_t *p)
{
    return static_cast<uint64_t>(be32_at(p, 0)) << 32 | be32_at(p, 4);
}

// Checked reads: false (and *v untouched) when the field is not wholly inside.
#define FORMAT_READER(name, type, width)                                                                  \
    inline bool read_##name(const uint8_t *buf, uint64_t size, uint64_t off, type *v)                    \
    {                                                                                                      \
        if (!in_bounds(size, off, width))                                                                  \
            return false;                                                                                  \
        *v = load_##name(buf + off);                                                                       \
        return true;                                                                                       \
    }
FORMAT_READER(u16, uint16_t, 2)
FORMAT_READER(u32, uint32_t, 4)
FORMAT_READER(u64, uint64_t, 8)
FORMAT_READER(be16, uint16_t, 2)
FORMAT_READER(be32, uint32_t, 4)
FORMAT_READER(be64, uint64_t, 8)
#undef FORMAT_READER

inline bool read_u8(const uint8_t *buf, uint64_t size, uint64_t off, uint8_t *v)
{
    if (!in_bounds(size, off, 1))
        return false;
    *v = buf[off];
    return true;
}

// Fields of a block whose byte order the block itself gives (TIFF-structured data).
struct ordered_block {
    const uint8_t *data;
    uint64_t size;
    bool big_endian;

    bool r16(uint64_t off, uint16_t *v) const
    {
        return big_endian ? read_be16(data, size, off, v) : read_u16(data, size, off, v);
    }
    bool r32(uint64_t off, uint32_t *v) const
    {
        return big_endian ? read_be32(data, size, off, v) : read_u32(data, size, off, v);
    }
};

// True when the n bytes at off are inside and equal the given bytes.
inline bool bytes_at(const uint8_t *buf, uint64_t size, uint64_t off, const void *bytes, uint64_t n)
{
    return in_bounds(size, off, n) && memcmp(buf + off, bytes, n) == 0;
}

// An expected size read from a file's own header, never beyond what the format can
// hold (0 means no limit).
inline uint64_t expected_size_clamp(const format_desc_t *desc, uint64_t size)
{
    return desc->max_size != 0 && size > desc->max_size ? desc->max_size : size;
}

// The expected-size pair: the file goes on to the block that reaches the size its
// header announces (clamped as above) and is cut to it.
inline void expected_size_pair(carved_file_t *file, const format_desc_t *desc, uint64_t size)
{
    file->expected_size = expected_size_clamp(desc, size);
    file->block_check = block_check_expected_size;
    file->final_check = final_check_expected_size;
}

// Final checks read the written file: bytes read at off, or -1 when the seek fails.
inline int64_t file_read_at(FILE *f, uint64_t off, void *buf, size_t n)
{
    if (fseeko(f, static_cast<off_t>(off), SEEK_SET) != 0)
        return -1;
    return static_cast<int64_t>(fread(buf, 1, n, f));
}

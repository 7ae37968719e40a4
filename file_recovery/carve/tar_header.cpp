#include "file_recovery/carve/tar_header.h"

#include "file_recovery/carve/signature_index.h"

bool tar_octal(const uint8_t *field, unsigned length, uint64_t *value)
{
    unsigned i = 0;
    while (i < length && field[i] == ' ')
        i++;
    uint64_t v = 0;
    unsigned digits = 0;
    for (; i < length && field[i] >= '0' && field[i] <= '7'; i++, digits++) {
        if (v > (UINT64_MAX >> 3))
            return false;
        v = v << 3 | static_cast<uint64_t>(field[i] - '0');
    }
    if (digits == 0 || (i < length && field[i] != 0 && field[i] != ' '))
        return false;
    *value = v;
    return true;
}

bool tar_checksum_holds(const uint8_t *header)
{
    uint64_t stored = 0;
    if (!tar_octal(header + 148, 8, &stored))
        return false;
    uint64_t unsigned_sum = 0;
    int64_t signed_sum = 0;
    for (unsigned i = 0; i < 512; i++) {
        const uint8_t b = i >= 148 && i < 156 ? ' ' : header[i];
        unsigned_sum += b;
        signed_sum += static_cast<int8_t>(b);
    }
    return stored == unsigned_sum || static_cast<int64_t>(stored) == signed_sum;
}

// A text field: no control byte before its NUL or the field's end; at least one byte
// when the field must be given.
static bool tar_text(const uint8_t *field, unsigned length, bool required)
{
    unsigned i = 0;
    for (; i < length && field[i] != 0; i++)
        if (field[i] < 0x20 || field[i] == 0x7F)
            return false;
    return i > 0 || !required;
}

bool tar_v7_header(const uint8_t *record)
{
    // Mode, owner, group, size, time; the checksum field is read with the sum.
    static const struct {
        uint16_t at, length;
    } numbers[] = {{100, 8}, {108, 8}, {116, 8}, {124, 12}, {136, 12}};
    // Regular file (NUL or '0'), links, devices, directory, FIFO, contiguous file.
    const uint8_t type = record[156];
    if ((type != 0 && (type < '0' || type > '7')) || !tar_text(record, 100, true) ||
        !tar_text(record + 157, 100, false))
        return false;
    uint64_t value = 0;
    for (const auto &n : numbers)
        if (!tar_octal(record + n.at, n.length, &value))
            return false;
    return tar_checksum_holds(record);
}

bool tar_record_is_header(const uint8_t *record)
{
    return tar_record_has_magic(record) || tar_v7_header(record);
}

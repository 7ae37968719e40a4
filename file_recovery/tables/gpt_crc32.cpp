// The CRC-32 that protects GPT headers and entry arrays (the common reflected one,
// polynomial 0xEDB88320), table-driven.
#include "file_recovery/tables/table_gpt.h"

#include <array>

// Each entry is its byte's CRC after eight shift-and-xor steps, built at compile time.
static constexpr std::array<uint32_t, 256> make_table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

static constexpr std::array<uint32_t, 256> g_table = make_table();

// Takes and returns the raw register with no pre- or post-inversion, so calls can be chained over
// pieces; gpt_crc32 starts it at all ones and inverts the end result.
uint32_t crc32_update(const void *data, size_t length, uint32_t crc)
{
    const auto *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < length; i++)
        crc = g_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t gpt_crc32(const void *data, size_t length)
{
    return ~crc32_update(data, length, 0xFFFFFFFFu);
}

#pragma once
// The hostile Apple partition map of the detection benchmarks: a 32 MiB disk whose map
// holds `entries` entries with rising starts, the order in which each entry goes after
// all the others. put(offset, bytes, count) writes each piece of it; the rest is zeros.
#include <cstdint>
#include <cstring>
#include <functional>

namespace benchmac {

inline constexpr uint64_t mac_map_disk_size = 32ull << 20;

inline void write_mac_map(uint32_t entries, const std::function<void(uint64_t, const void *, size_t)> &put)
{
    put(0, "ER", 2);
    for (uint32_t i = 1; i <= entries; i++) {
        uint8_t b[512] = {'P', 'M'};
        const uint32_t fields[3] = {entries, 70000 + i, 1};
        for (int f = 0; f < 3; f++)
            for (int k = 0; k < 4; k++)
                b[4 + 4 * f + k] = static_cast<uint8_t>(fields[f] >> (24 - 8 * k));
        memcpy(b + 48, "Apple_Free", 10);
        put(i * 512ull, b, sizeof(b));
    }
}

} // namespace benchmac

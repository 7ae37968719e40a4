#pragma once
// What the recogniser tests share: fields written into hand-built structures, a blank
// partition record, a memory disk that frees itself.
#include "file_recovery/partition/partition.h"
#include "support/mem_disk.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace recogniser_test {

inline void put_le(std::vector<uint8_t> &b, uint32_t off, uint32_t width, uint64_t value)
{
    for (uint32_t i = 0; i < width; i++)
        b.at(off + i) = static_cast<uint8_t>(value >> (8 * i));
}

inline void put_be(std::vector<uint8_t> &b, uint32_t off, uint32_t width, uint64_t value)
{
    for (uint32_t i = 0; i < width; i++)
        b.at(off + i) = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

inline void put_text(std::vector<uint8_t> &b, uint32_t off, const char *text)
{
    memcpy(b.data() + off, text, strlen(text));
}

// A record at offset 0 of the given size, every other field zero.
inline part_rec_t record(uint64_t size = 0)
{
    part_rec_t p;
    memset(&p, 0, sizeof(p));
    p.part_size = size;
    return p;
}

struct MemVolume {
    disk_dev_t *disk;
    explicit MemVolume(const std::vector<uint8_t> &bytes) : disk(testsupport::mem_disk_new(bytes)) {}
    ~MemVolume() { disk->clean(disk); }
    MemVolume(const MemVolume &) = delete;
    MemVolume &operator=(const MemVolume &) = delete;
};

} // namespace recogniser_test

#pragma once
// Every file-system recogniser on fuzzed data (recogniser_places.cpp). The bytes are
// laid at each place a recogniser or probe looks (+0, +512, +1 KiB, +4 KiB, +8 KiB,
// +32 KiB, +64 KiB, +1 MiB) of a disk of zeros; every check_ reads the disk, every
// recover_ gets the buffer its callers pass (exactly that big, so a read past it is
// caught), and the None reader runs its probes over the whole disk.
#include <cstddef>
#include <cstdint>

void fuzz_recogniser_places(const uint8_t *data, size_t size);

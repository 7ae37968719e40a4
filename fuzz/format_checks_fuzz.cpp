// Every format module's header checks and block checks, on fuzzed disk data. The input
// is a disk image; it is carved as the carving pass does, at block sizes 512 and 4096,
// with every row of the format table switched on, through the engine's header search
// and the same exact-size buffers the tests use. A module added to the table is
// fuzzed with no change here.
#include "every_format.h"
#include "support/format_harness.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::vector<format_enable_t> formats = every_format();
    const std::vector<uint8_t> image(data, data + size);
    for (uint32_t blocksize : {512u, 4096u})
        testsupport::carve_image(image, blocksize, formats.data());
    return 0;
}

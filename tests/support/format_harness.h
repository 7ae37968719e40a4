#pragma once
// Carving harness for format modules. It runs the engine's own header search and the
// modules' block checks over an image in memory, block by block, as the sector loop
// does: for each block a header-check buffer of max(block size, 65536) bytes with the
// previous block before it (zeros at the start and when a block is examined again
// after a file gave blocks back), then, while a file is in progress, the previous and
// the new block as one 2 x block-size window; files end as in the pass (stop, error,
// maximum size, a new header, the end of the data), and a file whose check ends it
// before the block it was given hands that block back to be searched again. Unlike the pass's window, every
// buffer is its own allocation of exactly the size the pass guarantees, so a module
// that reads past it trips the sanitizer build. It needs no disk: only the signature
// index, the header search and the search space.
#include "file_recovery/carve/carved_file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// One file the pass would list.
struct carved_t {
    uint64_t start = 0;           // byte offset in the image
    std::string extension;
    uint64_t size = 0;            // whole blocks carved; 0 when dropped
    uint64_t expected_size = 0;
    uint64_t min_size = 0;
    uint64_t time = 0;
    uint64_t length = 0;          // what the export copies (before the final check)
    bool open = false;            // still in progress when the image ended
    const format_desc_t *descriptor = nullptr;
    // What finishes the file when it is written during the carve.
    final_check_t final_check = nullptr;
    rename_t rename = nullptr;
    uint32_t flags = 0;
    // The found copy itself, as the export is handed it (module state included).
    std::shared_ptr<const carved_file_t> record;
};

// One carving pass over image at the block size with the given enable list (every
// format at its default when null). Returns the listed files in order; the last one
// is marked open when the image ended before it did.
std::vector<carved_t> carve_image(const std::vector<uint8_t> &image, uint32_t blocksize,
                                  const format_enable_t *enable = nullptr);

// Where carve_in_filler puts the file.
struct filler_layout_t {
    uint32_t lead_blocks = 2;     // filler blocks before the file
    uint32_t tail_blocks = 2;     // filler blocks after it (after its last block)
    bool random = true;           // pseudo-random filler (fixed seed), else zeros
    bool zero_tail = false;       // the tail blocks are zeros whatever the filler
    std::vector<uint8_t> after;   // bytes put at the block start after the tail filler
};

struct carve_result_t {
    bool accepted = false;        // a file starts where the file was put
    carved_t file;                // that file
    std::vector<carved_t> all;    // everything carve_image returned
    std::vector<uint8_t> image;   // the image carved
};

// What the export writes of a carved file: its length from its start (zeros past the
// image's end, as past the search space).
std::vector<uint8_t> exported_bytes(const std::vector<uint8_t> &image, const carved_t &file);

// Puts file at a block start inside filler and carves the image.
carve_result_t carve_in_filler(const std::vector<uint8_t> &file, uint32_t blocksize,
                               const filler_layout_t &layout = filler_layout_t(),
                               const format_enable_t *enable = nullptr);

} // namespace testsupport

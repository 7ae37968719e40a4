#pragma once
// What the format tests expect of a file carved out of filler, checked the same way
// for every format: the file in each filler layout (block sizes 512 and 4096, random
// and zero filler), then found alone and exported byte for byte when its end is known,
// or running to the picture laid after it when the format gives no end.
#include "support/format_harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Carves data put in filler (the layout as given but for its filler) at block sizes
// 512 and 4096, in random and in zero filler, with the enable list (every format at
// its default when null); hands check each result, the block size and the layout,
// inside a trace naming them.
template <typename Check>
void carve_in_each_layout(const std::string &what, const std::vector<uint8_t> &data, const filler_layout_t &base,
                          const format_enable_t *enable, Check check)
{
    for (uint32_t bs : {512u, 4096u}) {
        for (bool random : {true, false}) {
            SCOPED_TRACE(what + " @" + std::to_string(bs) + (random ? " random" : " zeros"));
            filler_layout_t layout = base;
            layout.random = random;
            check(carve_in_filler(data, bs, layout, enable), bs, layout);
        }
    }
}

// What the carve must make of one file: its extension and format, and what else the
// test knows of it (each left unchecked until set).
struct carve_expect_t {
    std::string extension;
    const format_desc_t *format;
    std::optional<uint64_t> time;
    std::optional<bool> open;       // still growing when the image ended (cut at its last footer)
    bool sets_expected_size = false; // its module set the expected size (minimum within it)
    bool alone = true;               // nothing else found in it

    carve_expect_t(std::string extension_, const format_desc_t *format_)
        : extension(std::move(extension_)), format(format_)
    {
    }
    carve_expect_t &dated(uint64_t t)
    {
        time = t;
        return *this;
    }
    carve_expect_t &open_at_end(bool o)
    {
        open = o;
        return *this;
    }
    carve_expect_t &with_expected_size()
    {
        sets_expected_size = true;
        return *this;
    }
    carve_expect_t &holding_others()
    {
        alone = false;
        return *this;
    }
};

// What the export writes of a file the harness carved out of image: the writer's copy,
// cut by the format's final check and named by its rename step. *name, when given,
// gets the written file's name.
std::vector<uint8_t> exported_file(const std::vector<uint8_t> &image, const carved_t &file,
                                   std::string *name = nullptr);

// The file alone in filler: found where it was put (the only file found unless it
// holds others), of exactly data's length and exported byte for byte.
void expect_carved_exactly(const std::string &what, const std::vector<uint8_t> &data, const carve_expect_t &expect,
                           const format_enable_t *enable = nullptr);

// The file with the fixture JPEG two filler blocks after it: found where it was put with
// no end known, running over its blocks and the filler's up to the JPEG (its export
// begins with data), and the JPEG found after it.
void expect_runs_to_next_file(const std::string &what, const std::vector<uint8_t> &data,
                              const carve_expect_t &expect, const format_enable_t *enable = nullptr);

// The file, then after k whole blocks of zeros (k from 0 to 3) a text that a real
// program wrote (the text fixture notes-utf8.txt): both found, the file with its kind
// and the text as a "txt", and both exported byte for byte as the export writes them.
void expect_text_found_after(const std::string &what, const std::vector<uint8_t> &data,
                             const carve_expect_t &expect, const format_enable_t *enable = nullptr);

} // namespace testsupport

#include "support/carve_compare.h"

#include "support/fixtures.h"

#include <algorithm>

namespace testsupport {

namespace {

void expect_found_as(const carved_t &file, const carve_expect_t &expect)
{
    EXPECT_EQ(expect.extension, file.extension);
    EXPECT_EQ(expect.format, file.descriptor);
    if (expect.time.has_value()) {
        EXPECT_EQ(*expect.time, file.time);
    }
}

} // namespace

void expect_carved_exactly(const std::string &what, const std::vector<uint8_t> &data, const carve_expect_t &expect,
                           const format_enable_t *enable)
{
    carve_in_each_layout(what, data, {}, enable, [&](const carve_result_t &r, uint32_t, const filler_layout_t &) {
        ASSERT_TRUE(r.accepted);
        if (expect.alone) {
            EXPECT_EQ(1u, r.all.size());
        }
        expect_found_as(r.file, expect);
        if (expect.open.has_value()) {
            EXPECT_EQ(*expect.open, r.file.open);
        }
        EXPECT_EQ(data.size(), r.file.length);
        if (expect.sets_expected_size) {
            EXPECT_EQ(data.size(), r.file.expected_size);
            EXPECT_LE(r.file.min_size, data.size());
        }
        const std::vector<uint8_t> exported = exported_bytes(r.image, r.file);
        EXPECT_EQ(sha256_bytes(data.data(), data.size()), sha256_bytes(exported.data(), exported.size()));
    });
}

void expect_runs_to_next_file(const std::string &what, const std::vector<uint8_t> &data,
                              const carve_expect_t &expect, const format_enable_t *enable)
{
    filler_layout_t base;
    base.after = read_file(fixture_path("media/jpeg-baseline.jpg"));
    ASSERT_FALSE(base.after.empty());
    carve_in_each_layout(what, data, base, enable, [&](const carve_result_t &r, uint32_t bs,
                                                       const filler_layout_t &layout) {
        ASSERT_TRUE(r.accepted);
        expect_found_as(r.file, expect);
        EXPECT_FALSE(r.file.open);
        EXPECT_EQ(0u, r.file.expected_size);
        const uint64_t next_start = r.file.start + ((data.size() + bs - 1) / bs + layout.tail_blocks) * bs;
        EXPECT_EQ(next_start - r.file.start, r.file.length);
        EXPECT_EQ(r.file.size, r.file.length);
        const std::vector<uint8_t> exported = exported_bytes(r.image, r.file);
        ASSERT_GE(exported.size(), data.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), exported.begin()));
        ASSERT_EQ(2u, r.all.size());
        EXPECT_EQ("jpg", r.all[1].extension);
        EXPECT_EQ(next_start, r.all[1].start);
    });
}

} // namespace testsupport

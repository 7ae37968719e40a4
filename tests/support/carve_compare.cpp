/*
 * Checks how the carving harness treats one file placed in filler, in three set-ups that the
 * format tests share, and runs each through carve_in_each_layout at every block size and filler
 * kind. Each check finds the result at the offset where the file was put and compares it with a
 * carve_expect_t. It then checks the export, either by copying the carved range out of the image
 * with exported_bytes or by writing it through the real writer with exported_file, and compares
 * SHA-256 hashes or raw bytes. The set-ups differ only in what follows the file: nothing, the
 * fixture JPEG, or a zero-padded text after k zero blocks.
 */
#include "support/carve_compare.h"

#include "file_recovery/carve/file_writer.h"
#include "file_recovery/carve/scan_params.h"
#include "support/fixtures.h"
#include "support/mem_disk.h"

#include <algorithm>
#include <filesystem>

namespace testsupport {

namespace {

// All three checks use this: the extension and the format descriptor must match, and the time is
// compared only when the expectation was dated.
void expect_found_as(const carved_t &file, const carve_expect_t &expect)
{
    EXPECT_EQ(expect.extension, file.extension);
    EXPECT_EQ(expect.format, file.descriptor);
    if (expect.time.has_value()) {
        EXPECT_EQ(*expect.time, file.time);
    }
}

} // namespace

std::vector<uint8_t> exported_file(const std::vector<uint8_t> &image, const carved_t &file, std::string *name)
{
    // The scratch folder is named after the running test, so exports from different tests never
    // meet; this must be called from inside a running test for current_test_info to be set.
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string root = scratch_dir(std::string("export_") + test->test_suite_name() + "_" + test->name());
    // A memory disk over the image is the source the writer copies from, and the partition spans
    // the whole disk, so any carved range lies inside it.
    disk_dev_t *disk = mem_disk_new(image);
    part_rec_t part{};
    part.part_size = disk->disk_size;
    scan_params_t params{};
    params.disk = disk;
    params.partition = &part;
    params.output_folder = root.data();
    std::string path;
    std::vector<uint8_t> out;
    EXPECT_NE(nullptr, file.record);
    // A return of 0 from the writer is taken as success; on any other return, or with no record,
    // out stays empty, so the callers' hash comparisons fail too.
    if (file.record != nullptr && write_carved_file(&params, "out", file.record.get(), nullptr, &path) == 0)
        out = read_file(path);
    else
        ADD_FAILURE() << "not exported";
    // path stays empty when nothing was written, so *name then gets an empty filename.
    if (name != nullptr)
        *name = std::filesystem::path(path).filename().string();
    // The memory disk is handed back through its own clean hook on both branches.
    disk->clean(disk);
    return out;
}

void expect_carved_exactly(const std::string &what, const std::vector<uint8_t> &data, const carve_expect_t &expect,
                           const format_enable_t *enable)
{
    // The layout is default-constructed here, so nothing extra is placed after the file.
    carve_in_each_layout(what, data, {}, enable, [&](const carve_result_t &r, uint32_t, const filler_layout_t &) {
        ASSERT_TRUE(r.accepted);
        if (expect.alone) {
            EXPECT_EQ(1u, r.all.size());
        }
        expect_found_as(r.file, expect);
        if (expect.open.has_value()) {
            EXPECT_EQ(*expect.open, r.file.open);
        }
        // length is what export copies, so a length of exactly data's size means the carve neither
        // stopped short nor ran on into the filler.
        EXPECT_EQ(data.size(), r.file.length);
        if (expect.sets_expected_size) {
            EXPECT_EQ(data.size(), r.file.expected_size);
            // min_size is only bounded by the file's size, not compared exactly.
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
        // The next file begins after the file's own blocks, rounded up, plus the layout's filler
        // blocks. For example, 1000 bytes at bs 512 with tail_blocks 2 gives (1511 / 512 = 2) + 2
        // = 4 blocks, which is 2048 bytes past start.
        const uint64_t next_start = r.file.start + ((data.size() + bs - 1) / bs + layout.tail_blocks) * bs;
        EXPECT_EQ(next_start - r.file.start, r.file.length);
        EXPECT_EQ(r.file.size, r.file.length);
        const std::vector<uint8_t> exported = exported_bytes(r.image, r.file);
        // Only the prefix is compared, because past data's end the export carries block padding
        // and filler up to the JPEG.
        ASSERT_GE(exported.size(), data.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), exported.begin()));
        // The ASSERT stops this layout before r.all[1] is indexed when the JPEG was not found as
        // the second file.
        ASSERT_EQ(2u, r.all.size());
        EXPECT_EQ("jpg", r.all[1].extension);
        EXPECT_EQ(next_start, r.all[1].start);
    });
}

void expect_text_found_after(const std::string &what, const std::vector<uint8_t> &data,
                             const carve_expect_t &expect, const format_enable_t *enable)
{
    const std::vector<uint8_t> text = read_gzip_file(fixture_path("text/notes-utf8.txt.gz"));
    ASSERT_FALSE(text.empty());
    // Zeros to a whole 4 KiB after it: its own end against the filler is the text
    // tests' matter.
    filler_layout_t base;
    base.zero_tail = true;
    base.after = text;
    // The text is rounded up to whole 4096-byte blocks with zeros, so 5000 bytes become 8192. At
    // either block size the text then ends on a block boundary, with no random filler between it
    // and the image's end.
    base.after.resize((text.size() + 4095) / 4096 * 4096, 0);
    // Both hashes are taken once, outside the layout loop.
    const std::string data_hash = sha256_bytes(data.data(), data.size());
    const std::string text_hash = sha256_bytes(text.data(), text.size());
    for (uint32_t k = 0; k <= 3; k++) {
        base.tail_blocks = k;
        carve_in_each_layout(what + ", text " + std::to_string(k) + " zero blocks later", data, base, enable,
                             [&](const carve_result_t &r, uint32_t bs, const filler_layout_t &) {
                                 ASSERT_TRUE(r.accepted);
                                 expect_found_as(r.file, expect);
                                 // Here both files go through the real writer, unlike in the other
                                 // two checks, so the comparison is against what export writes.
                                 const std::vector<uint8_t> exported = exported_file(r.image, r.file);
                                 EXPECT_EQ(data_hash, sha256_bytes(exported.data(), exported.size()));
                                 // This is the same arithmetic as in expect_runs_to_next_file,
                                 // with k zero blocks between the file's last block and the text.
                                 const uint64_t text_start = r.file.start + ((data.size() + bs - 1) / bs + k) * bs;
                                 const auto next = std::find_if(r.all.begin(), r.all.end(), [&](const carved_t &c) {
                                     return c.start == text_start;
                                 });
                                 ASSERT_NE(r.all.end(), next) << "no file found where the text starts";
                                 EXPECT_EQ("txt", next->extension);
                                 const std::vector<uint8_t> got = exported_file(r.image, *next);
                                 EXPECT_EQ(text_hash, sha256_bytes(got.data(), got.size()));
                                 // Here alone means that only the file and the text were found.
                                 if (expect.alone) {
                                     EXPECT_EQ(2u, r.all.size());
                                 }
                             });
    }
}

} // namespace testsupport

// The multi-pass driver writing real documents: the final checks cut each written file
// to its own end and the renames give it the kind and the title its content tells.
#include "file_recovery/carve/multi_test_util.h"
#include "file_recovery/carve/pass_test_util.h"

#include "file_recovery/carve/multi_pass.h"
#include "file_recovery/formats/format_table.h"
#include "formats_test_util.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

using namespace multitest;

namespace {

TEST(MultiPassDocuments, WrittenWholeAndNamedByTheirContent)
{
    const struct {
        const char *file;
        const char *name; // after the sector number
    } placed[] = {
        {"zip-deflate.zip", "_notes.zip"},
        {"app.jar", ".jar"},
        {"addon.xpi", ".xpi"},
        {"places.kmz", ".kmz"},
        {"lo-report.docx", ".docx"},
        {"repacked.xlsx", ".xlsx"},
        {"lo-report.odt", ".odt"},
        {"lo-report.xls", "_Harbour_Report.xls"},
        {"lo-report.ppt", "_Harbour_Report.ppt"},
        {"lo-report.pdf", "_Harbour_Report.pdf"},
        {"linearized-update.pdf", "_Harbour_Report.pdf"},
        {"ps2pdf-update.pdf", ".pdf"},
        // Last: with no directory entry that names it, a Word document is named by the
        // texts in the 64 KiB from its start, which may reach into the files after it.
        {"lo-report.doc", "_Harbour_Report.doc"},
    };
    const uint32_t bs = 4096;
    WorkDir work("multi_documents");
    std::vector<fmttest::bytes_t> data;
    std::vector<uint64_t> offsets;
    uint64_t at = 8 * bs;
    for (const auto &p : placed) {
        data.push_back(fmttest::document(p.file));
        offsets.push_back(at);
        at += (data.back().size() + bs - 1) / bs * bs + 2 * bs;
    }
    fmttest::bytes_t image(at + 4 * bs, 0);
    for (size_t i = 0; i < data.size(); i++)
        std::copy(data[i].begin(), data[i].end(), image.begin() + static_cast<long>(offsets[i]));
    std::vector<format_enable_t> table(format_enable_list, format_enable_list + FORMAT_TABLE_SIZE + 1);
    format_enable_reset_defaults(table.data());
    MultiRun run(testsupport::mem_disk_new(image), work.path, table);
    scan_params.blocksize = bs;
    ASSERT_EQ(0, run_passes(&scan_params, &scan_options, &list_search_space));

    std::vector<std::string> expected;
    for (size_t i = 0; i < data.size(); i++) {
        char name[64];
        snprintf(name, sizeof(name), "%07llu%s", static_cast<unsigned long long>(offsets[i] / 512), placed[i].name);
        expected.push_back(name);
        EXPECT_EQ(data[i], testsupport::read_file(run.output + ".1/" + name)) << placed[i].file;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, files_under(run.output + ".1"));
}

} // namespace

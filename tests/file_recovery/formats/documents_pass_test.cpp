// Every document fixture carved by the carving pass itself with the real format table
// (block-size detection, sector loop, header search) from a disk without a file
// system: each at its start, with its kind and its exact bytes.
#include "pass_placed.h"

#include <gtest/gtest.h>

using namespace fmttest;

namespace {

TEST(DocumentsPass, EveryDocumentAtItsStartWithItsExactLength)
{
    // gap_after false: each file starts in the block after the last block of the one before.
    std::vector<placed_file_t> placed = {
        // First: a PDF's header check looks for the Illustrator mark in the 64 KiB from
        // its start, which may reach into the files after it.
        {"illustrator.ai", "ai", true},
        {"zip-deflate.zip", "zip", true},     {"lo-report.doc", "doc", true},     {"zip-stream.zip", "zip", true},
        {"lo-report.odt", "odt", true},       {"ps2pdf.pdf", "pdf", true},        {"zip-zip64.zip", "zip", true},
        {"lo-report.xls", "xls", true},       {"repacked.xlsx", "xlsx", true},    {"linearized.pdf", "pdf", true},
        {"zip-7z.zip", "zip", true},          {"lo-report.ods", "ods", true},     {"setup.msi", "doc", true},
        {"repacked.pptx", "pptx", true},      {"lo-report.pdf", "pdf", true},     {"lo-report.odp", "odp", true},
        {"lo-report.ppt", "ppt", true},       {"krita.kra", "kra", true},         {"linearized-update.pdf", "pdf", true},
        {"lo-report.odg", "odg", true},       {"repacked.docx", "docx", true},    {"openraster.ora", "ora", true},
        {"ps2pdf-update.pdf", "pdf", true},   {"star.sxw", "sxw", true},          {"lo-report.docx", "zip", true},
        {"app.jar", "zip", true},             {"addon.xpi", "zip", true},
        {"places.kmz", "zip", true},          {"zip-stored.zip", "zip", true},    {"book.epub", "epub", true},
        {"lo-report.xlsx", "zip", true},      {"lo-report.rtf", "rtf", true},     {"lo-report.pptx", "zip", true},
        {"lo-report.xhtml", "html", true},    {"objstm.pdf", "pdf", true},        {"lo-report.svg", "svg", true},
        {"gs-fastweb.pdf", "pdf", true},      {"zip-comment.zip", "zip", true},   {"lo-report.fodt", "xml", true},
        {"linearized-edge.pdf", "pdf", true}, {"zip-nested.zip", "zip", true},
    };
    for (placed_file_t &p : placed)
        p.data = document(p.name);
    // Archives of pictures stored whole from a block start, and an icon theme of 4,493
    // stored PNGs: one file each, with nothing found inside. Last, one whose end the pass
    // can't tell (its end record gives no directory offset): it runs to the disk's end.
    const placed_file_t stored[] = {
        {"pictures.zip", "zip", true},        {"pictures-zip64.zip", "zip", true},
        {"pictures-stream.zip", "zip", true}, {"tides.odt", "odt", true},
        {"tides.odp", "odp", true},           {"tides.jar", "zip", true},
        {"images_colibre.zip", "zip", true},  {"pictures-stream64.zip", "zip", false},
    };
    for (placed_file_t p : stored) {
        p.data = fixture_file("stored-zips", p.name + ".gz");
        placed.push_back(p);
    }
    for (placed_file_t &p : placed)
        p.gap_after = false;
    expect_pass_finds(placed);
}

// Exported as the export worker exports them, documents get what only their whole
// content tells, as on the written-file road: the kind (jar, xpi, kmz among ZIP
// archives) and the title in the name; every byte as it was, nothing after.
TEST(DocumentsPass, ExportedDocumentsAreNamedByTheirContent)
{
    const struct {
        const char *file;
        const char *name; // after the sector number
    } placed[] = {
        {"zip-deflate.zip", "_notes.zip"}, {"app.jar", ".jar"},  {"places.kmz", ".kmz"},
        {"lo-report.pdf", "_Harbour_Report.pdf"}, {"lo-report.xls", "_Harbour_Report.xls"},
        // "[Content_Types].xml" last, as LibreOffice writes it.
        {"lo-report.docx", ".docx"}, {"lo-report.pptx", ".pptx"}, {"book.epub", ".epub"},
        // A title string its writer never closed is no title.
        {"gs-fastweb.pdf", ".pdf"},
    };
    std::vector<uint64_t> starts;
    std::vector<bytes_t> data;
    std::vector<placed_file_t> files;
    for (const auto &p : placed) {
        data.push_back(document(p.file));
        files.push_back({p.file, "", true, data.back()});
    }
    passtest::PassSetup s(testsupport::mem_disk_new(image_of_placed(files, &starts)));
    const std::vector<const carved_file_t *> found = pass_with(s, PASS_DEFAULTS);
    ASSERT_EQ(std::size(placed), found.size());
    const std::string root = testsupport::scratch_dir("documents_export");
    scan_params.output_folder = const_cast<char *>(root.c_str());
    for (size_t i = 0; i < found.size(); i++) {
        SCOPED_TRACE(placed[i].file);
        std::string path;
        ASSERT_EQ(0, write_carved_file(&scan_params, "out", found[i], nullptr, &path));
        char name[64];
        snprintf(name, sizeof(name), "%07llu%s", static_cast<unsigned long long>(starts[i] / 512), placed[i].name);
        EXPECT_EQ(root + "/out/" + name, path);
        EXPECT_EQ(data[i], testsupport::read_file(path));
    }
    scan_params.output_folder = nullptr;
}

} // namespace

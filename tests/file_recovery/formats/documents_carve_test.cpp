// Real documents (archives, office files, installer databases, PDFs) carved out of
// filler as the carving pass does, at block sizes 512 and 4096, through the engine's
// header search and every enabled module: each one at its start, with its kind, and
// exported to its exact length.
#include "file_recovery/formats/format_modules.h"
#include "formats_test_util.h"
#include "ole_bytes.h"
#include "support/fixtures.h"
#include "support/format_harness.h"
#include "zip_bytes.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;
using testsupport::carve_in_filler;
using testsupport::carve_result_t;
using testsupport::carved_t;
using testsupport::filler_layout_t;

namespace {

const uint32_t block_sizes[] = {512, 4096};

struct document_t {
    const char *file;
    const char *extension; // what the header check names it
    const format_desc_t *format;
};

const document_t documents[] = {
    {"zip-deflate.zip", "zip", &format_zip},
    {"zip-stream.zip", "zip", &format_zip},
    {"zip-zip64.zip", "zip", &format_zip},
    {"zip-7z.zip", "zip", &format_zip},
    {"lo-report.odt", "odt", &format_zip},
    {"lo-report.ods", "ods", &format_zip},
    {"lo-report.odp", "odp", &format_zip},
    {"lo-report.odg", "odg", &format_zip},
    // LibreOffice writes "_rels/.rels" first: only the rename could tell it.
    {"lo-report.docx", "zip", &format_zip},
    {"repacked.docx", "docx", &format_zip},
    {"repacked.xlsx", "xlsx", &format_zip},
    {"repacked.pptx", "pptx", &format_zip},
    {"krita.kra", "kra", &format_zip},
    {"openraster.ora", "ora", &format_zip},
    {"star.sxw", "sxw", &format_zip},
    {"app.jar", "zip", &format_zip},
    {"addon.xpi", "zip", &format_zip},
    {"places.kmz", "zip", &format_zip},
    {"lo-report.doc", "doc", &format_doc},
    {"lo-report.xls", "xls", &format_doc},
    {"lo-report.ppt", "ppt", &format_doc},
    {"setup.msi", "doc", &format_doc},
    {"ps2pdf.pdf", "pdf", &format_pdf},
    {"lo-report.pdf", "pdf", &format_pdf},
    {"linearized.pdf", "pdf", &format_pdf},
    {"ps2pdf-update.pdf", "pdf", &format_pdf},
    {"linearized-update.pdf", "pdf", &format_pdf},
    {"illustrator.ai", "ai", &format_pdf},
};

TEST(DocumentsCarve, EachAtItsStartWithItsKindAndExactLength)
{
    for (const document_t &d : documents) {
        const bytes_t data = document(d.file);
        carve_in_each_layout(d.file, data, {}, nullptr, [&](const auto &r, uint32_t, const auto &) {
            ASSERT_TRUE(r.accepted);
            EXPECT_EQ(1u, r.all.size());
            EXPECT_EQ(d.extension, r.file.extension);
            EXPECT_EQ(d.format, r.file.descriptor);
            EXPECT_EQ(data.size(), r.file.length);
            const bytes_t exported = testsupport::exported_bytes(r.image, r.file);
            EXPECT_EQ(testsupport::sha256_bytes(data.data(), data.size()),
                      testsupport::sha256_bytes(exported.data(), exported.size()));
        });
    }
}

// Files one after the other, each starting at the block after the last one's end.
std::vector<carved_t> carve_in_a_row(const std::vector<bytes_t> &files, uint32_t bs, std::vector<uint64_t> *starts)
{
    bytes_t image(2 * bs, 0);
    for (const bytes_t &f : files) {
        starts->push_back(image.size());
        image.insert(image.end(), f.begin(), f.end());
        image.resize((image.size() + bs - 1) / bs * bs, 0);
    }
    image.resize(image.size() + 2 * bs, 0);
    return testsupport::carve_image(image, bs);
}

TEST(DocumentsCarve, AdjacentDocumentsAreEachExact)
{
    const std::vector<bytes_t> files = {document("zip-deflate.zip"), document("repacked.docx"),
                                        document("lo-report.doc"), document("lo-report.pdf"), document("zip-7z.zip")};
    for (uint32_t bs : block_sizes) {
        SCOPED_TRACE(bs);
        std::vector<uint64_t> starts;
        const std::vector<carved_t> found = carve_in_a_row(files, bs, &starts);
        ASSERT_EQ(files.size(), found.size());
        for (size_t i = 0; i < files.size(); i++) {
            EXPECT_EQ(starts[i], found[i].start);
            EXPECT_EQ(files[i].size(), found[i].length);
        }
    }
}

TEST(DocumentsCarve, MacroLogArchivesStartNothingInsideADocument)
{
    // Every sector of a stream begins with an archive whose first entry is the macro
    // log a document keeps inside; one more follows the document.
    const bytes_t macrolog = zip_stored({{"macrolog_1.mac", bytes_t(100, 'm')}});
    bytes_t stream;
    for (int sector = 0; sector < 40; sector++) {
        stream.insert(stream.end(), macrolog.begin(), macrolog.end());
        stream.resize((sector + 1) * 512, 0);
    }
    ole_layout_t l;
    l.tables_first = true;
    l.streams = {{"WordDocument", stream}};
    const bytes_t doc = ole_build(l).bytes;
    for (uint32_t bs : block_sizes) {
        SCOPED_TRACE(bs);
        std::vector<uint64_t> starts;
        const std::vector<carved_t> found = carve_in_a_row({doc, macrolog}, bs, &starts);
        ASSERT_EQ(2u, found.size());
        EXPECT_EQ("doc", found[0].extension);
        EXPECT_EQ(doc.size(), found[0].length);
        EXPECT_EQ("zip", found[1].extension);
        EXPECT_EQ(starts[1], found[1].start);
        EXPECT_EQ(macrolog.size(), found[1].length);
    }
}

} // namespace

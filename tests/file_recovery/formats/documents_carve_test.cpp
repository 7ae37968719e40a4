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

namespace {

const uint32_t block_sizes[] = {512, 4096};

enum end_t {
    OWN,  // it ends itself: exported byte for byte whatever follows it
    RUN,  // a text, ended where its text stops: byte for byte before zeros, with the
          // bytes of random filler that happen to be text after it
    NONE, // nothing in it tells its end: exported as itself and the slack after it
};

struct row_t {
    const char *folder;
    const char *file;
    const char *listed;   // its kind in the scan's list
    const char *exported; // its exported name after the sector number
    end_t end;
    const char *then = nullptr; // a text fixture put in the block after its last one
};

// What the documents, texts and archives of the everyday programs give.
const row_t rows[] = {
    {"documents", "lo-report.odt", "odt", ".odt", OWN},
    {"documents", "lo-report.docx", "zip", ".docx", OWN},
    {"documents", "lo-report.doc", "doc", "_Harbour_Report.doc", OWN},
    {"documents", "lo-report.rtf", "rtf", ".rtf", OWN},
    {"documents", "lo-report.pdf", "pdf", "_Harbour_Report.pdf", OWN},
    {"documents", "lo-report.ods", "ods", ".ods", OWN},
    {"documents", "lo-report.xlsx", "zip", ".xlsx", OWN},
    {"documents", "lo-report.xls", "xls", "_Harbour_Report.xls", OWN},
    {"documents", "lo-report.odp", "odp", ".odp", OWN},
    {"documents", "lo-report.pptx", "zip", ".pptx", OWN},
    {"documents", "lo-report.ppt", "ppt", "_Harbour_Report.ppt", OWN},
    {"documents", "lo-report.odg", "odg", ".odg", OWN},
    {"documents", "lo-report.fodt", "xml", ".xml", OWN},
    {"documents", "lo-report.xhtml", "html", ".html", OWN},
    {"documents", "lo-report.svg", "svg", ".svg", OWN},
    {"documents", "lo-report-utf16.csv", "csv", ".csv", RUN},
    {"documents", "repacked.docx", "docx", ".docx", OWN},
    {"documents", "repacked.xlsx", "xlsx", ".xlsx", OWN},
    {"documents", "repacked.pptx", "pptx", ".pptx", OWN},
    {"documents", "setup.msi", "doc", "_Installation_Database.doc", OWN},
    {"documents", "zip-deflate.zip", "zip", "_notes.zip", OWN},
    // Its flat text and its PDF are stored from a block start.
    {"documents", "zip-stored.zip", "zip", "_pad1.zip", OWN},
    {"documents", "zip-zip64.zip", "zip", "_notes.zip", OWN},
    {"documents", "zip-stream.zip", "zip", "_notes.zip", OWN},
    {"documents", "zip-stream64.zip", "zip", "_notes.zip", OWN},
    {"documents", "zip-7z.zip", "zip", "_noise.zip", OWN},
    {"documents", "zip-comment.zip", "zip", "_notes.zip", OWN},
    {"documents", "zip-nested.zip", "zip", "_inner.zip", OWN},
    {"documents", "app.jar", "zip", ".jar", OWN},
    {"documents", "addon.xpi", "zip", ".xpi", OWN},
    {"documents", "places.kmz", "zip", ".kmz", OWN},
    {"documents", "book.epub", "epub", ".epub", OWN},
    {"documents", "krita.kra", "kra", ".kra", OWN},
    {"documents", "openraster.ora", "ora", ".ora", OWN},
    {"documents", "star.sxw", "sxw", ".sxw", OWN},
    {"text", "doc-gs.ps", "ps", ".ps", OWN},
    {"text", "figure.eps", "eps", ".eps", OWN},
    {"text", "notes-enscript.ps", "ps", ".ps", OWN},
    {"documents", "ps2pdf.pdf", "pdf", ".pdf", OWN},
    {"documents", "linearized.pdf", "pdf", "_Harbour_Report.pdf", OWN},
    {"documents", "objstm.pdf", "pdf", ".pdf", OWN},
    {"documents", "ps2pdf-update.pdf", "pdf", ".pdf", OWN},
    {"documents", "linearized-update.pdf", "pdf", "_Harbour_Report.pdf", OWN},
    // Its document information holds a title string that is never closed.
    {"documents", "gs-fastweb.pdf", "pdf", ".pdf", OWN},
    // Its announced length ends a block within the block's last 56 bytes.
    {"documents", "linearized-edge.pdf", "pdf", ".pdf", OWN},
    {"documents", "illustrator.ai", "ai", ".ai", OWN},
    {"docs-db", "sqlite-4096.sqlite", "sqlite", ".sqlite", OWN},
    {"docs-db", "btree.db", "db", ".db", OWN},
    {"docs-db", "binary.plist", "plist", ".plist", NONE},
    {"docs-db", "book.mobi", "mobi", ".mobi", OWN},
    {"text", "mail.mbox", "mbox", ".mbox", RUN},
    {"text", "notes-plain.txt", "txt", ".txt", RUN},
    {"text", "notes-utf8.txt", "txt", ".txt", RUN},
    {"text", "notes-bom-utf8.txt", "txt", ".txt", RUN},
    {"text", "notes-utf16le.txt", "txt", ".txt", RUN},
    {"text", "notes-utf16be.txt", "txt", ".txt", RUN},
    // Texts right after files that end with a footer, or with an announced length.
    {"documents", "ps2pdf.pdf", "pdf", ".pdf", OWN, "notes-plain.txt"},
    {"documents", "ps2pdf.pdf", "pdf", ".pdf", OWN, "notes-utf8.txt"},
    {"docs-db", "book.mobi", "mobi", ".mobi", OWN, "notes-plain.txt"},
    {"docs-db", "book.mobi", "mobi", ".mobi", OWN, "notes-utf8.txt"},
    {"documents", "linearized-edge.pdf", "pdf", ".pdf", OWN, "notes-plain.txt"},
    {"documents", "ps2pdf-update.pdf", "pdf", ".pdf", OWN, "notes-plain.txt"},
    {"text", "letter.njx", "njx", ".njx", OWN, "notes-plain.txt"},
    {"text", "message.vmg", "vmg", ".vmg", OWN, "notes-utf8.txt"},
    {"docs-db", "sqlite-4096.sqlite", "sqlite", ".sqlite", OWN, "notes-plain.txt"},
    {"docs-db", "sqlite-4096.sqlite", "sqlite", ".sqlite", OWN, "notes-utf8.txt"},
};

// Exported as the export worker exports it: its name, and its bytes by how it ends.
void expect_exported(const bytes_t &image, const carved_t &c, const bytes_t &data, const char *name, end_t end,
                     bool random, uint32_t bs)
{
    std::string written;
    const bytes_t out = exported_file(image, c, &written);
    EXPECT_EQ(name, written.size() > 7 ? written.substr(7) : written);
    if (end == OWN || (end == RUN && !random)) {
        EXPECT_EQ(testsupport::sha256_bytes(data.data(), data.size()), testsupport::sha256_bytes(out.data(), out.size()));
    } else if (end == NONE) {
        ASSERT_GE(out.size(), data.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    } else {
        // Random bytes that happen to be text go on with it; a last block holding only
        // a few bytes of text before other bytes is no evidence of text.
        const size_t same = std::min(out.size(), data.size());
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<long>(same), out.begin()));
        EXPECT_LT(std::max(out.size(), data.size()) - same, bs);
    }
}

void expect_row(const row_t &row, uint32_t bs, bool random)
{
    std::vector<bytes_t> files = {fixture_file(row.folder, std::string(row.file) + ".gz")};
    if (row.then != nullptr)
        files.push_back(fixture_file("text", std::string(row.then) + ".gz"));
    const in_a_row_t r = carve_in_a_row_in_filler(files, bs, random);
    const carved_t *c = r.at(0);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(row.listed, c->extension);
    expect_exported(r.image, *c, files[0], row.exported, row.end, random, bs);
    if (row.then == nullptr) {
        // Nothing else starts inside it.
        for (const carved_t &other : r.all) {
            EXPECT_FALSE(other.start > c->start && other.start < c->start + files[0].size())
                << other.extension << " at " << other.start - c->start;
        }
        return;
    }
    const carved_t *text = r.at(1);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ("txt", text->extension);
    expect_exported(r.image, *text, files[1], ".txt", RUN, random, bs);
}

TEST(DocumentsCarve, EachAtItsStartWithItsKindAndItsBytes)
{
    for (const row_t &row : rows) {
        for (uint32_t bs : block_sizes) {
            for (bool random : {true, false}) {
                SCOPED_TRACE(std::string(row.file) + (row.then != nullptr ? std::string(" then ") + row.then : "") +
                             " @" + std::to_string(bs) + (random ? " random" : " zeros"));
                expect_row(row, bs, random);
            }
        }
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

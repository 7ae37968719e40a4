// The PDF module: linearized lengths, the "%EOF" lines that end other PDFs, updates
// appended to linearized files, and the final checks, creation date and title rename
// of written PDFs.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/pdf.h"
#include "file_recovery/formats/zip.h"
#include "formats_test_util.h"
#include "support/format_harness.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

// Builds the first bytes of a PDF: the version line, a comment line of binary bytes, then object 1
// holding the dictionary given, so each case changes only what the header check reads inside that
// object.
bytes_t pdf_head(const std::string &dictionary)
{
    bytes_t b;
    put(b, 0, "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n1 0 obj\n" + dictionary + "\nendobj\n");
    return b;
}

TEST(PdfHeader, KindsAndLinearizedLengths)
{
    // Byte 6 of "%PDF-1.5" is its '.', so the version line is broken by a zero byte and the case
    // expects the header refused.
    bytes_t nul = pdf_head("<<>>");
    nul[6] = 0;
    bytes_t illustrator = pdf_head("<<>>");
    // The marker sits 60000 bytes in, yet the case expects "ai", so the header check looks that
    // far into its buffer for it.
    put(illustrator, 60000, "<</Illustrator 5 0 R>>");
    bytes_t late = pdf_head("");
    // With an empty dictionary this marker starts at byte 503; the case expects no linearized
    // length, so a marker starting there is not read.
    put(late, 503, "Linearized /L 5000");
    // Each case gives what header_check_pdf returns and, when it accepts, the extension and
    // expected size it sets. The last two rows bound the length: 2199023255551 is 2^41 - 1 and is
    // taken, while 2^41 itself counts as no length.
    struct Case {
        const char *what;
        bytes_t head;
        int accepted;
        const char *extension;
        uint64_t expected; // 0: not taken as linearized
    } cases[] = {
        {"NUL after the version", nul, 0, nullptr, 0},
        {"plain", pdf_head("<</Type/Catalog>>"), 1, "pdf", 0},
        {"Illustrator", illustrator, 1, "ai", 0},
        {"/L 123456", pdf_head("<< /Linearized 1 /L 123456 /H [ 1 2 ] >>"), 1, "pdf", 123456},
        {"/L over a line end", pdf_head("<</Linearized 1/L\r\n 9999/O 3>>"), 1, "pdf", 9999},
        {"/L after the dictionary", pdf_head("<< /Linearized 1 /H [ 1 2 ] >> /L 123456"), 1, "pdf", 0},
        {"Linearized past byte 502", late, 1, "pdf", 0},
        // Not a length: taken as not linearized.
        {"/L without digits", pdf_head("<< /Linearized 1 /L /H [ 1 2 ] >>"), 1, "pdf", 0},
        {"/L of 20 digits", pdf_head("<< /Linearized 1 /L 12345678901234567890 >>"), 1, "pdf", 0},
        {"/L past the maximum size", pdf_head("<< /Linearized 1 /L 2199023255552 >>"), 1, "pdf", 0},
        {"/L at the maximum size", pdf_head("<< /Linearized 1 /L 2199023255551 >>"), 1, "pdf", 2199023255551},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record none, out;
        // none is the record of no earlier file, so nothing found before can make the check
        // refuse.
        ASSERT_EQ(c.accepted, check(header_check_pdf, c.head, none.f, out.f));
        if (c.accepted == 0)
            continue;
        EXPECT_STREQ(c.extension, out->extension);
        // Only the Illustrator kind goes without the title rename.
        EXPECT_EQ(std::string(c.extension) == "ai" ? nullptr : rename_pdf, out->rename);
        EXPECT_EQ(c.expected, out->expected_size);
        // A length from /L selects the linearized block and final checks; without one the file
        // gets the plain pair, which end it at its last %%EOF line (see the block and final tests
        // below).
        EXPECT_EQ(c.expected != 0 ? block_check_pdf_linearized : block_check_pdf, out->block_check);
        EXPECT_EQ(c.expected != 0 ? final_check_pdf_linearized : final_check_pdf, out->final_check);
    }
}

TEST(PdfHeader, NoneStartsInAnArchiveBeforeItsEndRecord)
{
    // A PDF stored in an archive from a block start.
    const bytes_t pdf = pdf_head("<</Type/Catalog>>");
    // The file before the PDF is a ZIP, and which block check it carries stands for whether its
    // walk has reached the archive's end record.
    for (const bool ended : {false, true}) {
        SCOPED_TRACE(ended ? "after the end record" : "before it");
        Record zip, out;
        zip.of(&format_zip);
        // The PDF header is taken only when the ZIP carries block_check_expected_size; under
        // block_check_zip the same bytes are refused as a member of the archive.
        zip->block_check = ended ? block_check_expected_size : block_check_zip;
        EXPECT_EQ(ended ? 1 : 0, check(header_check_pdf, pdf, zip.f, out.f));
    }
}

TEST(PdfHeader, UpdateAfterTheEnd)
{
    // Each text is what follows an %%EOF line. An xref table, startxref, or an "N G obj" header,
    // even split over lines, start an update; a reference ("12 0 R"), another %%EOF, nothing at
    // all, or obj after one number do not.
    struct Case {
        const char *text;
        bool update;
    } cases[] = {
        {"xref\n0 1\n", true}, {"\r\n startxref\n99", true}, {"12 0 obj\n<<>>", true}, {"\n7  3\nobj", true},
        {"12 0 R", false},      {"%%EOF", false},            {"", false},               {"12 obj", false},
    };
    for (const Case &c : cases) {
        const bytes_t b(c.text, c.text + strlen(c.text));
        EXPECT_EQ(c.update, pdf_update_follows(b.data(), b.size())) << c.text;
    }
    // Zeros after the end are no update either.
    EXPECT_FALSE(pdf_update_follows(bytes_t(64, 0).data(), 64));
}

// A linearized PDF of length bytes: its head, then text that holds no marker, then
// "%%EOF\n" at its end.
bytes_t linearized(uint64_t length)
{
    // The /L value is the whole length asked for, so the block check should stop exactly there.
    bytes_t b = pdf_head("<< /Linearized 1 /L " + std::to_string(length) + " >>");
    // Filler letters cycle from a to z, so no "%%EOF" or update marker can appear before the last
    // six bytes.
    while (b.size() + 6 < length)
        b.push_back(static_cast<uint8_t>('a' + b.size() % 26));
    // The final "%%EOF\n" fills the last six bytes, making the file exactly length bytes long.
    put(b, length - 6, "%%EOF\n");
    return b;
}

TEST(PdfBlockCheck, LinearizedFilesEndAtTheirLength)
{
    // 9716 bytes ends mid-block at both sizes: in 19 blocks of 512 (9728) and in 3 of 4096
    // (12288).
    for (uint64_t length : {123456ull, 1024ull * 9 + 500}) {
        const bytes_t pdf = linearized(length);
        for (uint32_t bs : {512u, 4096u}) {
            SCOPED_TRACE(std::to_string(length) + " @" + std::to_string(bs));
            // carve_in_filler places the file among filler blocks and carves it at block size bs.
            const carve_result_t r = carve_in_filler(pdf, bs);
            ASSERT_TRUE(r.accepted);
            EXPECT_EQ(length, r.file.length);
            EXPECT_EQ(length, r.file.expected_size);
            // The end is known in its block, or, when too little follows it there to
            // tell whether an update was appended, in the block after.
            EXPECT_FALSE(r.file.open);
            // At most one block past the file's last block is read: for 9716 at 512 that is 9728 +
            // 512 = 10240 bytes.
            EXPECT_LE(r.file.size, (length + bs - 1) / bs * bs + bs);
        }
    }
}

TEST(PdfBlockCheck, OtherFilesEndAfterTheirLastEofLine)
{
    // Two end lines: "%%EOF\r\n" at byte 3000, then "%%EOF\r" at 9000, so the file is 9006 bytes
    // and its last line ends with a bare carriage return.
    bytes_t two = pdf_head("<<>>");
    two.resize(3000, ' ');
    put(two, two.size(), "%%EOF\r\n");
    two.resize(9000, ' ');
    put(two, two.size(), "%%EOF\r");
    // A 7000-byte dictionary of 'x' holds no %%EOF anywhere.
    const bytes_t none = pdf_head(std::string(7000, 'x'));
    for (uint32_t bs : {512u, 4096u}) {
        SCOPED_TRACE(bs);
        testsupport::filler_layout_t zeros;
        // The filler around the file is zeros, not random bytes.
        zeros.random = false;
        const carve_result_t r = carve_in_filler(two, bs, zeros);
        ASSERT_TRUE(r.accepted);
        // The carve runs past the first end line to the second, all 9006 bytes.
        EXPECT_EQ(two.size(), r.file.length);
    }
    // No marker: the blocks carved, never cut.
    expect_carved_without_end("no %EOF", none);
}

// Writes data as a carved file's written copy, gives it the expected size, runs the final check
// and returns the size it leaves; time, when given, gets the time the check set.
uint64_t final_pdf(const bytes_t &data, uint64_t expected, void (*final_check)(carved_file_t *), uint64_t *time = nullptr)
{
    Record rec;
    Written w(rec.f, data);
    rec->expected_size = expected;
    final_check(rec.f);
    if (time != nullptr)
        *time = rec->time;
    return rec->size;
}

TEST(PdfFinalCheck, WrittenFilesAreCutToTheirEnd)
{
    const bytes_t lin = document("linearized.pdf");
    const bytes_t lin_update = document("linearized-update.pdf");
    // 3000 zeros after each file make the final check find the end within what was written and cut
    // there.
    auto padded = [](bytes_t b) {
        b.resize(b.size() + 3000, 0);
        return b;
    };
    bytes_t no_eof = lin;
    // Overwrites the last six bytes, so the linearized length no longer ends on a %%EOF line.
    put(no_eof, lin.size() - 6, "%%EOX\n");
    // expected is the /L length handed to the final check and size what it must leave: the updated
    // linearized file keeps its update past lin.size(), while a copy one byte short, or without
    // the marker at its length, is cut to 0.
    struct Case {
        const char *what;
        bytes_t data;
        uint64_t expected;
        void (*final_check)(carved_file_t *);
        uint64_t size;
    } cases[] = {
        {"ps2pdf", padded(document("ps2pdf.pdf")), 0, final_check_pdf, document("ps2pdf.pdf").size()},
        {"LibreOffice", padded(document("lo-report.pdf")), 0, final_check_pdf, document("lo-report.pdf").size()},
        {"updated", padded(document("ps2pdf-update.pdf")), 0, final_check_pdf, document("ps2pdf-update.pdf").size()},
        {"no %EOF", bytes_t(5000, 'x'), 0, final_check_pdf, 0},
        {"linearized", padded(lin), lin.size(), final_check_pdf_linearized, lin.size()},
        {"linearized, then updated", padded(lin_update), lin.size(), final_check_pdf_linearized, lin_update.size()},
        {"linearized, cut short", bytes_t(lin.begin(), lin.end() - 1), lin.size(), final_check_pdf_linearized, 0},
        {"linearized, no %EOF at its end", padded(no_eof), lin.size(), final_check_pdf_linearized, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.size, final_pdf(c.data, c.expected, c.final_check));
    }
}

TEST(PdfFinalCheck, CreationDateFromTheMetadata)
{
    UtcZone utc_zone;
    // Each metadata text goes 5000 bytes into a PDF. time is the creation date the final check
    // sets: "xxap:" still matches, and = with either quote works like >, while a space before the
    // date, a non-digit, a date before 1970 or the xmp prefix give 0.
    struct Case {
        const char *metadata;
        uint64_t time;
    } cases[] = {
        {"<xap:CreateDate>2020-01-02T03:04:05Z</xap:CreateDate>", utc(2020, 1, 2, 3, 4, 5)},
        {"xap:CreateDate=\"2021-06-15T10:20:30\"", utc(2021, 6, 15, 10, 20, 30)},
        {"xap:CreateDate='2021-06-15T10:20:30'", utc(2021, 6, 15, 10, 20, 30)},
        {"xxap:CreateDate>2020-01-02T03:04:05Z", utc(2020, 1, 2, 3, 4, 5)},
        {"<xap:CreateDate> 2020-01-02T03:04:05Z", 0},
        {"<xap:CreateDate>2020-0x-02T03:04:05Z</xap:CreateDate>", 0},
        {"<xap:CreateDate>1969-12-31T23:59:59Z</xap:CreateDate>", 0},
        {"<xmp:CreateDate>2020-01-02T03:04:05Z</xmp:CreateDate>", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.metadata);
        bytes_t pdf = pdf_head("<<>>");
        put(pdf, 5000, c.metadata);
        put(pdf, 6000, "%%EOF\n");
        uint64_t time = 1;
        // The "%%EOF\n" at 6000 ends the file at 6006 bytes, whichever metadata comes before it.
        EXPECT_EQ(6006u, final_pdf(pdf, 0, final_check_pdf, &time));
        EXPECT_EQ(c.time, time);
    }
}

TEST(PdfRename, NamedByTheirTitles)
{
    // A PDF whose object 1 holds /Title with the string given, then an end line.
    auto titled = [](const std::string &title) {
        bytes_t b = pdf_head("<</Title " + title + ">>");
        put(b, b.size(), "%%EOF\n");
        return b;
    };
    // name is what rename_pdf makes of "0000001.pdf": the title after an underscore, spaces as
    // underscores, a trailing document extension dropped, UTF-16 after its byte-order mark read
    // whether hex, octal-escaped or raw; the name is unchanged when the title is missing, empty or
    // never closed.
    struct Case {
        const char *what;
        bytes_t pdf;
        const char *name;
    } cases[] = {
        {"LibreOffice", document("lo-report.pdf"), "0000001_Harbour_Report.pdf"},
        {"linearized by qpdf", document("linearized.pdf"), "0000001_Harbour_Report.pdf"},
        {"hex UTF-16", titled("<FEFF0041>"), "0000001_A.pdf"},
        {"literal", titled("(Minutes of May)"), "0000001_Minutes_of_May.pdf"},
        {"a document's file name", titled("(Budget.xlsx)"), "0000001_Budget.pdf"},
        {"escaped byte-order mark", titled("(\\376\\377\\000A\\000B)"), "0000001_AB.pdf"},
        {"raw UTF-16", titled(std::string("(\xFE\xFF\x00Z\x00Y)", 8)), "0000001_ZY.pdf"},
        {"no title", document("ps2pdf.pdf"), "0000001.pdf"},
        {"empty hex string", titled("<>"), "0000001.pdf"},
        // Its writer never closed the title: what follows it is no title.
        {"Ghostscript's fast web view", document("gs-fastweb.pdf"), "0000001.pdf"},
        {"literal never closed", titled("(Minutes of May"), "0000001.pdf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(std::set<std::string>{c.name}, renamed(c.pdf, "0000001.pdf", rename_pdf));
    }
    // Strings cut by the end of the file are no titles either.
    const std::string cuts[] = {"/Title <FEFF00", "/Title (ab", std::string("/Title (\xFE\xFF\x00", 11)};
    for (const std::string &cut : cuts) {
        bytes_t b = pdf_head("<<>>");
        put(b, b.size(), cut);
        EXPECT_EQ(std::set<std::string>{"0000001.pdf"}, renamed(b, "0000001.pdf", rename_pdf)) << cut;
    }
}

} // namespace

// Texts carved by the carving pass itself with the real format table (block-size
// detection, sector loop, header search) over a disk without a file system: texts
// that follow each other with no free block between them, a page whose closing tag
// lies in the last bytes before the next page, and texts right after documents.
#include "pass_placed.h"
#include "text_test_util.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

// A page that starts with "<html>" and whose "</html>\n" ends `short_of` bytes before
// the end of its last 4096-byte block.
bytes_t page_ending_near_block_end(size_t short_of)
{
    std::string p = "<html>\n<head><title>Lanterns</title></head>\n<body>\n";
    for (int i = 0; p.size() < 5000; i++)
        p += "<div>Lantern " + std::to_string(i) + " of the harbour.</div>\n";
    const std::string end = "</body>\n</html>\n";
    const size_t total = (p.size() + end.size() + short_of + 4095) / 4096 * 4096 - short_of;
    p.resize(total - end.size(), ' ');
    p += end;
    return text(p);
}

TEST(TextPass, TextsFollowingEachOtherAreEachFoundWhole)
{
    // gap_after false: the next file starts in the block after the file's last block.
    expect_pass_finds({
        {"notes-utf8.txt", "txt", true, text_fixture("notes-utf8.txt")},
        {"jpeg-baseline.jpg", "jpg", true, media("jpeg-baseline.jpg")},
        {"script-python.py", "py", true, text_fixture("script-python.py"), false},
        {"contacts.vcf", "vcf", true, text_fixture("contacts.vcf"), false},
        {"settings.ini", "ini", true, text_fixture("settings.ini")},
        {"page ending at its block's end", "html", true, page_ending_near_block_end(0), false},
        {"page.html", "html", true, text_fixture("page.html")},
        {"notes-bom-utf8.txt", "txt", true, text_fixture("notes-bom-utf8.txt")},
        {"notes-utf16le.txt", "txt", true, text_fixture("notes-utf16le.txt")},
        {"notes-utf16be.txt", "txt", true, text_fixture("notes-utf16be.txt")},
    });
}

TEST(TextPass, TextsRightAfterFilesThatHaveEnded)
{
    expect_pass_finds({
        {"ps2pdf.pdf", "pdf", true, document("ps2pdf.pdf"), false},
        {"notes-plain.txt", "txt", true, text_fixture("notes-plain.txt")},
        {"book.mobi", "mobi", true, fixture_file("docs-db", "book.mobi.gz"), false},
        {"notes-utf8.txt", "txt", true, text_fixture("notes-utf8.txt")},
        {"linearized-edge.pdf", "pdf", true, document("linearized-edge.pdf"), false},
        {"notes-bom-utf8.txt", "txt", true, text_fixture("notes-bom-utf8.txt")},
        {"sqlite-4096.sqlite", "sqlite", true, fixture_file("docs-db", "sqlite-4096.sqlite.gz"), false},
        {"notes-plain.txt", "txt", true, text_fixture("notes-plain.txt")},
    });
}

TEST(TextPass, AMailFolderIsNotSplitByWhatItsMessagesRepeat)
{
    // Its second and third messages, their headers, an html part and a mail message
    // of the content check start at 512-byte block starts inside it.
    const std::string pad_line = "The lanterns of the harbour are lit at nine.\n";
    auto to_block = [&](std::string &s) {
        while (s.size() % 512 != 0 && 512 - s.size() % 512 > pad_line.size())
            s += pad_line;
        if (s.size() % 512 != 0)
            s += std::string(512 - s.size() % 512 - 1, '.') + "\n";
    };
    std::string mbox = "From alice@example.org Mon Jan  1 10:00:00 2024\nSubject: one\n\n";
    to_block(mbox);
    for (const char *part : {"From bob@example.net Mon Jan  1 11:00:00 2024\nSubject: two\n\n",
                             "Received: from mail.example.org by mx.example.net\n",
                             "<!DOCTYPE html>\n<html><body><p>part</p></body></html>\n",
                             "123\nReturn-Path: <carol@example.com>\n",
                             "From carol@example.com Mon Jan  1 12:00:00 2024\nSubject: three\n\n"}) {
        mbox += part;
        to_block(mbox);
    }
    mbox += "The end.\n";
    const bytes_t data = text(mbox);
    for (bool random : {false, true}) {
        SCOPED_TRACE(random);
        testsupport::filler_layout_t layout;
        layout.random = random;
        const testsupport::carve_result_t r = testsupport::carve_in_filler(data, 512, layout);
        ASSERT_TRUE(r.accepted);
        EXPECT_EQ(1u, r.all.size());
        EXPECT_EQ("mbox", r.file.extension);
        EXPECT_GE(r.file.length, data.size());
        EXPECT_LT(r.file.length, data.size() + 16);
    }
}

TEST(TextPass, AFigureEmbeddedAtABlockStartStaysInItsDocument)
{
    // The figure's first line begins a 512-byte block of the document.
    std::string ps = "%!PS-Adobe-3.0\n%%Pages: 1\n";
    const std::string begin = "%%BeginDocument: fig.eps\n";
    ps += std::string(512 - ps.size() - begin.size() - 1, '%') + "\n" + begin;
    ps += "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\nshowpage\n%%EOF\n%%EndDocument\n";
    ps += "showpage\n%%Trailer\n%%EOF\n";
    ASSERT_EQ(512u, ps.find("%!PS-Adobe-3.0 EPSF"));
    const bytes_t data = text(ps);
    const testsupport::carve_result_t r = testsupport::carve_in_filler(data, 512);
    ASSERT_TRUE(r.accepted);
    EXPECT_EQ(1u, r.all.size());
    EXPECT_EQ("ps", r.file.extension);
    EXPECT_EQ(data.size(), r.file.length);
}

} // namespace

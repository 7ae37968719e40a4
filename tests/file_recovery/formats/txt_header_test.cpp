// The content check of texts: the starts it takes at once, its refusals by the file in
// progress and by the detection flag, and the classification of the converted text.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/pdf.h"
#include "file_recovery/formats/txt.h"
#include "text_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace fmttest;

namespace {

// Lines of Western prose: enough text for the statistics.
std::string prose(int lines)
{
    static const char *const words[] = {"harbour", "lantern", "morning", "river", "stone", "window", "garden"};
    std::string s;
    for (int i = 0; i < lines; i++) {
        for (int k = 0; k < 8; k++) {
            s += words[(i * 3 + k * 5) % 7];
            // The eighth word closes the line with a full stop and a line feed; every other word
            // is followed by a space.
            s += k == 7 ? ".\n" : " ";
        }
    }
    return s;
}

// What the file in progress is.
enum inside_t { NONE, JPEG_SMALL, JPEG, HTML_TEXT, PLAIN_TEXT, MBOX, DOC, XLS, RIFF };

// NONE leaves the record as Record made it. HTML_TEXT and PLAIN_TEXT share format_txt, and DOC and
// XLS share format_doc, differing only in the file name; the refusal cases get different results
// within each pair, so the name is what tells a pair apart.
void make_in_progress(Record &r, inside_t inside)
{
    switch (inside) {
    case NONE:
        return;
    case JPEG_SMALL:
    case JPEG:
        r.of(&format_jpg);
        // JPEG_SMALL stops at 512 bytes, under the minimum size of 600, while JPEG has reached
        // 1024; plain text is taken only inside the latter.
        r->min_size = 600;
        r->size = inside == JPEG ? 1024 : 512;
        strcpy(r->name, "0000100.jpg");
        return;
    case HTML_TEXT:
        r.of(&format_txt);
        strcpy(r->name, "0000100.html");
        return;
    case PLAIN_TEXT:
        r.of(&format_txt);
        strcpy(r->name, "0000100.txt");
        return;
    case MBOX:
        // The mail folder is the one kind set up through format_txt_head, with its extension field
        // written as well as its name.
        r.of(&format_txt_head);
        r->extension = "mbox";
        strcpy(r->name, "0000100.mbox");
        return;
    case DOC:
    case XLS:
        r.of(&format_doc);
        strcpy(r->name, inside == DOC ? "0000100.doc" : "0000100.xls");
        return;
    case RIFF:
        r.of(&format_riff);
        strcpy(r->name, "0000100.wav");
        return;
    }
}

// One header check: the buffer made from head, the kind of file in progress, the detection flag
// passed as header_check_txt's third argument, and the extension the new file must get.
struct Case {
    const char *what;
    std::string head;
    inside_t inside;
    uint32_t detection;
    const char *extension; // null: refused
};

void run_cases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh records for each case, so nothing one check writes carries into the next.
        Record in_progress, out(512);
        make_in_progress(in_progress, c.inside);
        // header_buffer wraps the text the way the header search hands it over, and the check is
        // given its whole size.
        const bytes_t b = header_buffer(text(c.head));
        const int r = header_check_txt(b.data(), static_cast<uint32_t>(b.size()), c.detection, in_progress.f, out.f);
        // A refusal is only checked as a return of 0; out is not examined.
        if (c.extension == nullptr) {
            EXPECT_EQ(0, r);
            continue;
        }
        ASSERT_EQ(1, r);
        EXPECT_STREQ(c.extension, out->extension);
        // Mail messages get their own block and final checks and an expected size taken from their
        // first line, which AppleMailMessages checks, so only the other kinds are held to the text
        // checks here.
        if (strcmp(c.extension, "emlx") != 0) {
            // Every accepted kind but html and emlx must end through block_check_txt, with the
            // final check working from the expected size, which starts at 0.
            EXPECT_EQ(strcmp(c.extension, "html") == 0 ? block_check_html : block_check_txt, out->block_check);
            EXPECT_EQ(final_check_expected_size, out->final_check);
            EXPECT_EQ(0u, out->expected_size);
        }
    }
}

TEST(TextHeader, StartsTakenAtOnce)
{
    const std::string body = "\n" + prose(3);
    // Keyword and script starts decide at once: "@ECHO OFF" gives bat even inside a RIFF file in
    // progress, and python counts anywhere on the first line. A python word on the second line, or
    // another interpreter, leaves the choice to the content, which for prose is txt. The bare
    // "@echo off" with nothing after it is refused.
    run_cases({
        {"batch keyword then NUL", std::string("@echo off"), NONE, 0, nullptr},
        {"batch keyword in capitals", "@ECHO OFF\r\ncopy a b\r\n", NONE, 0, "bat"},
        {"ASP page", "<%@ LANGUAGE=\"VBSCRIPT\" %>\n", NONE, 0, "asp"},
        {"Visual Basic form", "VERSION 4.00\r\nBegin VB.Form Form1\r\n", NONE, 0, "vb"},
        {"vCard", "BEGIN:VCARD\r\nVERSION:3.0\r\n", NONE, 0, "vcf"},
        {"python named anywhere on the line", "#!/usr/local/bin/env -S python3.11 -u\nprint(1)\n", NONE, 0, "py"},
        {"perl", "#!/usr/bin/perl -w\n", NONE, 0, "pl"},
        {"ruby", "#!/usr/bin/ruby\n", NONE, 0, "rb"},
        {"python on the second line is not the interpreter", "#!/bin/zsh\n# python\n" + prose(3), NONE, 0, "txt"},
        {"script of another interpreter: the content decides", "#!/usr/bin/node\n" + prose(3), NONE, 0, "txt"},
        {"keywords inside another file in progress", "@echo off\r\n", RIFF, 0, "bat"},
        {"rem line", "REM copies the files\r\ncopy a b\r\n", NONE, 0, "bat"},
    });
}

TEST(TextHeader, DuringBlockSizeDetectionOnlyTheFirstStepsAccept)
{
    // With a nonzero detection flag only the keyword, script and mail starts are taken; the rem
    // line and the prose, both accepted at flag 0 elsewhere, are refused.
    run_cases({
        {"keyword", "begin:vcard\r\nversion:3.0\r\n", NONE, 1, "vcf"},
        {"script line", "#!/usr/bin/perl\nprint 1;\n", NONE, 1, "pl"},
        {"mail message", "40\nReturn-Path: <a@example.org>\n", NONE, 1, "emlx"},
        {"rem line", "rem copies the files\r\ncopy a b\r\n", NONE, 1, nullptr},
        {"prose", prose(4), NONE, 1, nullptr},
    });
}

TEST(TextHeader, ShortTextsOnlyThroughKeywords)
{
    // Two lines of prose are too little for the statistics, yet vCard and rem starts still pass.
    // "rem a\n" is only 6 bytes of text before \x01, under 10, so even its keyword does not save
    // it. 600 bytes with no line feed and 300 copies of one letter are refused as well.
    run_cases({
        {"short prose", "a short note\nof two lines\n", NONE, 0, nullptr},
        {"short vCard", "begin:vcard\nfn:A\n", NONE, 0, "vcf"},
        {"short rem", "rem a\ncopy b\n", NONE, 0, "bat"},
        {"fewer than 10 bytes of text", "rem a\n\x01", NONE, 0, nullptr},
        {"no line feed in the first 512 bytes", std::string(600, 'w') + "\n", NONE, 0, nullptr},
        {"one letter over and over", std::string(300, 'a') + "\n", NONE, 0, nullptr},
        {"prose", prose(4), NONE, 0, "txt"},
    });
}

TEST(TextHeader, RefusalsByTheFileInProgress)
{
    const std::string page = "<html>\n<body>\n" + prose(3) + "</body>\n";
    const std::string plain = prose(4);
    // With its line feeds turned into spaces, ten prose lines of at least 57 bytes each become one
    // line of 570 or more bytes, so after "first line\n" the first 512 bytes hold a single line
    // feed.
    std::string one_line = prose(10);
    std::replace(one_line.begin(), one_line.end(), '\n', ' ');
    // Prose starts inside a JPEG only past its minimum size, and never when it reads like the
    // JPEG's own metadata. Inside an html page only another page may start. A word document takes
    // prose unless a carriage return stands alone or line feeds are too rare, while a spreadsheet,
    // a mail folder and a RIFF file refuse it.
    run_cases({
        {"JPEG below its minimum size", plain, JPEG_SMALL, 0, nullptr},
        {"JPEG past its minimum size", plain, JPEG, 0, "txt"},
        {"JPEG's metadata", "exif:DateTime 2024\n" + plain, JPEG, 0, nullptr},
        {"JPEG's XMP packet", "<?xpacket begin=\"\"?>\n" + plain, JPEG, 0, nullptr},
        {"a page inside a page", page, HTML_TEXT, 0, "html"},
        {"prose inside a page", plain, HTML_TEXT, 0, nullptr},
        {"a page inside plain text", page, PLAIN_TEXT, 0, nullptr},
        {"any other format", plain, RIFF, 0, nullptr},
        {"mail folder", plain, MBOX, 0, nullptr},
        {"word document", plain, DOC, 0, "txt"},
        {"spreadsheet", plain, XLS, 0, nullptr},
        {"word document, carriage return alone", "line one\rline two\n" + plain, DOC, 0, nullptr},
        {"word document, one line feed in 512", "first line\n" + one_line + "\n" + plain, DOC, 0, nullptr},
    });
}

TEST(TextHeader, AppleMailMessages)
{
    // A message whose first line is its length in digits and whose next line starts a Return-Path
    // header.
    const std::string message = "Return-Path: <alice@example.org>\nSubject: x\n\n";
    struct MailCase {
        const char *what;
        std::string head;
        inside_t inside;
        // The expected size is the number on the first line plus that line's length with its line
        // feed: "123\n" gives 123 + 4 = 127, and "7\n" gives 9. Eleven digits, no digits, another
        // header or a mail folder in progress refuse the message.
        uint64_t expected; // 0: refused
    } cases[] = {
        {"return path", "123\n" + message, NONE, 127},
        {"received", "7\nReceived: from mx\n", NONE, 9},
        {"ten digits", "9999999999\n" + message, NONE, 9999999999ull + 11},
        {"eleven digits", "12345678901\n" + message, NONE, 0},
        {"no digits", "\n" + message, NONE, 0},
        {"other header", "123\nSubject: x\n", NONE, 0},
        {"inside a mail folder", "123\n" + message, MBOX, 0},
    };
    for (const MailCase &c : cases) {
        SCOPED_TRACE(c.what);
        Record in_progress, out(512);
        make_in_progress(in_progress, c.inside);
        const int r = check(header_check_txt, text(c.head), in_progress.f, out.f);
        if (c.expected == 0) {
            // A refused case may still be taken as another kind of text, as long as that kind is
            // not emlx.
            EXPECT_TRUE(r == 0 || strcmp(out->extension, "emlx") != 0);
            continue;
        }
        ASSERT_EQ(1, r);
        EXPECT_STREQ("emlx", out->extension);
        EXPECT_EQ(c.expected, out->expected_size);
        EXPECT_EQ(block_check_emlx, out->block_check);
        EXPECT_EQ(final_check_emlx, out->final_check);
    }
}

TEST(TextHeader, KindsOfText)
{
    // csv has ten lines with two ';' each. csv_off gives its seventh line only one ';' and adds
    // prose, which turns the result into plain text.
    std::string csv, csv_off;
    for (int i = 0; i < 10; i++) {
        csv += "alpha " + std::to_string(i) + ";beta;gamma\n";
        csv_off += i == 6 ? "alpha;beta\n" : "alpha " + std::to_string(i) + ";beta;gamma\n";
    }
    csv_off += prose(2);
    // Thirteen lines, each starting with six spaces.
    std::string fortran = "      program sums\n";
    for (int i = 0; i < 12; i++)
        fortran += "      integer n" + std::to_string(i) + "\n";
    // Each start maps to one extension. A section name of two letters, "[ab]", is refused outright
    // rather than taken as plain text, and a single "<br>" after prose is enough for html.
    run_cases({
        {"autorun", "[autorun]\nopen=setup.exe\nicon=setup.ico\n", NONE, 0, "inf"},
        {"ini section", "[Window Placement]\nleft=10\ntop=20\nwidth=300\nheight=200\n", NONE, 0, "ini"},
        {"ini section of two letters", "[ab]\nleft=10\ntop=20\nwidth=300\nheight=200\nmore=1\n", NONE, 0, nullptr},
        {"php", "<?php\necho 1;\n", NONE, 0, "php"},
        {"ten lines of ';'", csv, NONE, 0, "csv"},
        {"one line off", csv_off, NONE, 0, "txt"},
        {"tex", "\\documentclass{article}\n\\begin{document}\n", NONE, 0, "tex"},
        {"c", "/* x */\n#include <stdio.h>\n", NONE, 0, "c"},
        {"jsp", "<%@ page import=\"java.util.*\" %>\n", NONE, 0, "jsp"},
        {"asp", "<% Response.Write(1) %>\n<p>x</p>\n", NONE, 0, "asp"},
        {"html", "<HTML>\n<body>hello</body>\n", NONE, 0, "html"},
        {"java", "import java.util.List;\npublic class A {}\n", NONE, 0, "java"},
        {"fortran", fortran, NONE, 0, "f"},
        {"lilypond", "\\header { title = \"x\" }\n\\score {\n", NONE, 0, "ly"},
        {"header", "/* limits of the table printer */\n#define MAX 10\n#define MIN 1\n", NONE, 0, "h"},
        {"json", "{\"id\":1,\"name\":\"harbour lantern\",\"tags\":[\"river\",\"stone\"]}\n"
                 "{\"id\":2,\"name\":\"morning window\",\"tags\":[\"garden\",\"stone\"]}\n",
         NONE, 0, "json"},
        {"prose with a line break tag", prose(3) + "<br>\n", NONE, 0, "html"},
        {"prose", prose(3), NONE, 0, "txt"},
    });
}

// A header-check buffer with the block before it in front, as the header search gives
// it: that block ends with before, this one starts with head.
struct BlockAfter {
    // blocksize bytes for the block before, then 65536 bytes from head on, zero wherever nothing
    // is written; before is placed so that it ends exactly at the block boundary.
    bytes_t bytes;
    uint32_t bs;
    BlockAfter(const bytes_t &before, const bytes_t &head, uint32_t blocksize = 512)
        : bytes(blocksize + 65536, 0), bs(blocksize)
    {
        std::copy(before.begin(), before.end(), bytes.begin() + static_cast<long>(bs - before.size()));
        std::copy(head.begin(), head.end(), bytes.begin() + bs);
    }
    int check(header_check_t hc, const carved_file_t *in_progress, carved_file_t *out) const
    {
        // The check sees 65536 bytes from the new block on, while the bs bytes in front of its
        // pointer stay readable as the block before.
        return hc(bytes.data() + bs, 65536, 0, in_progress, out);
    }
};

TEST(TextHeader, AfterAFileThatHasEnded)
{
    const std::string eof = "startxref\n116\n%%EOF\n";
    // An object placed after the end of a PDF.
    const std::string update = "7 0 obj\n<< /Type /Annot /Contents (a note) >>\nendobj\n";
    struct EndCase {
        const char *what;
        const format_desc_t *format;
        uint64_t end;       // expected size: the end seen so far, 0 none
        std::string before; // the last bytes of the block before
        std::string head;
        const char *extension; // null: refused
    } cases[] = {
        {"e-book past its footer", &format_mobi, 1000, "", prose(4), "txt"},
        {"e-book before its footer", &format_mobi, 0, "", prose(4), nullptr},
        {"e-book whose footer ends in this block", &format_mobi, 1030, "", prose(4), nullptr},
        {"word processor document past its footer", &format_cwk, 1020, "", prose(4), "txt"},
        {"genealogy file past its footer", &format_hr9, 1024, "", prose(4), "txt"},
        {"Chinese document past its footer", &format_njx, 700, "", prose(4), "txt"},
        {"text message past its footer", &format_vmg, 900, "", prose(4), "txt"},
        {"PDF with nothing after its end", &format_pdf, 1024, eof, prose(4), "txt"},
        {"PDF with an update after its end", &format_pdf, 1024, eof, update + prose(4), nullptr},
        {"PDF with an update after its end in the block before", &format_pdf, 1024 - update.size(), eof + update,
         prose(4), nullptr},
        {"PDF before its end", &format_pdf, 0, "", prose(4), nullptr},
        {"a format that gives no end", &format_riff, 1000, "", prose(4), nullptr},
    };
    // The file in progress is always 1024 bytes long. Text may follow it only when its format
    // reports an end no greater than that size: 1000, 1020 and 1024 pass, while 1030 (still inside
    // this block) and 0 refuse. A RIFF end is not enough, and for a PDF an object after %%EOF, in
    // the new block or in the one before, also refuses.
    for (const EndCase &c : cases) {
        SCOPED_TRACE(c.what);
        Record in_progress, out(512);
        in_progress.of(c.format);
        in_progress->size = 1024;
        in_progress->expected_size = c.end;
        // Only the PDF is given a block check; the other formats have none.
        in_progress->block_check = c.format == &format_pdf ? block_check_pdf : nullptr;
        const int r = BlockAfter(text(c.before), text(c.head)).check(header_check_txt, in_progress.f, out.f);
        if (c.extension == nullptr) {
            EXPECT_EQ(0, r);
            continue;
        }
        ASSERT_EQ(1, r);
        EXPECT_STREQ(c.extension, out->extension);
    }
}

TEST(TextHeader, AfterAPdfWhoseEndLiesBlocksBack)
{
    // The PDF's last "%EOF" line ends in its second block; its block check saw what
    // follows it there, and one more block passed before the text.
    for (const std::string &after : {"\n" + std::string(300, '\0'), std::string("\n8 0 obj\n<< /Length 9 >>\nstream\n")}) {
        // Zeros after the line feed mean nothing follows the end, while an object here is the
        // update case.
        const bool update = after[1] != '\0';
        SCOPED_TRACE(update ? "update" : "nothing");
        Record pdf;
        pdf.of(&format_pdf);
        pdf->block_check = block_check_pdf;
        // Two blocks of 'x' with "%%EOF" at 612 to 616 and after from 617 on, so the line feed at
        // 617 makes the PDF end at 618.
        bytes_t window(1024, 'x');
        put(window, 512 + 100, "%%EOF");
        put(window, 512 + 105, text(after));
        pdf->size = 512;
        // The block check runs on the window when the PDF has 512 bytes, then on a second window
        // at 1024, before the size steps to 1536.
        EXPECT_EQ(DC_CONTINUE, pdf->block_check(window.data(), 1024, pdf.f));
        pdf->size += 512;
        EXPECT_EQ(DC_CONTINUE, pdf->block_check(bytes_t(1024, update ? 'x' : 0).data(), 1024, pdf.f));
        pdf->size += 512;
        // 512 + 106 = 618, the byte just past the line feed that follows %%EOF.
        EXPECT_EQ(512u + 106, pdf->expected_size);
        Record out(512);
        // Text after the PDF is taken in the case with zeros and refused in the update case, where
        // the block just before the text is 'x'.
        EXPECT_EQ(update ? 0 : 1, BlockAfter(bytes_t(512, update ? 'x' : 0), text(prose(4))).check(
                                       header_check_txt, pdf.f, out.f));
    }
}

TEST(TextHeader, TextsAfterAByteOrderMark)
{
    // Puts the byte-order mark first, then each byte as a unit whose high byte is zero, in the
    // chosen order.
    auto utf16 = [](const std::string &s, bool big_endian) {
        bytes_t b = big_endian ? bytes_t{0xFE, 0xFF} : bytes_t{0xFF, 0xFE};
        for (unsigned char c : s) {
            // Latin-1 characters: one unit each.
            b.push_back(big_endian ? 0 : c);
            b.push_back(big_endian ? c : 0);
        }
        return b;
    };
    std::string csv;
    for (int i = 0; i < 12; i++)
        csv += "alpha " + std::to_string(i) + ";beta;gamma\n";
    const std::string utf8_mark = "\xEF\xBB\xBF";
    // The mark picks the block check: UTF-8 keeps the 8-bit ones, and each UTF-16 order gets its
    // own. A repeated letter, binary data after a mark and a mail message after a UTF-8 mark are
    // refused.
    struct BomCase {
        const char *what;
        bytes_t head;
        const char *extension; // null: refused
        block_check_t block_check;
    } cases[] = {
        {"UTF-8 prose", text(utf8_mark + prose(4)), "txt", block_check_txt},
        {"UTF-8 page", text(utf8_mark + "<html>\n<body>\n" + prose(3)), "html", block_check_html},
        {"UTF-16 little-endian prose", utf16(prose(4), false), "txt", block_check_txt_utf16le},
        {"UTF-16 big-endian prose", utf16(prose(4), true), "txt", block_check_txt_utf16be},
        {"UTF-16 table", utf16(csv, false), "csv", block_check_txt_utf16le},
        {"UTF-16 of accented letters", utf16("caf\xE9 na\xEFve " + prose(4), false), "txt", block_check_txt_utf16le},
        {"UTF-16 script", utf16("#!/usr/bin/python3\nprint(1)\n", true), "py", block_check_txt_utf16be},
        {"UTF-16 one letter over and over", utf16(std::string(300, 'a') + "\n", false), nullptr, nullptr},
        {"a mark then binary data", bytes_t{0xFF, 0xFE, 0x01, 0x02, 0x03, 0x04}, nullptr, nullptr},
        {"UTF-8 mail message", text(utf8_mark + "123\nReturn-Path: <alice@example.org>\n\n" + prose(3)), nullptr,
         nullptr},
    };
    // Only format_txt is searched, and the block check is compared only when found_as returns
    // true.
    OnlyFormat only(&format_txt);
    for (const BomCase &c : cases) {
        SCOPED_TRACE(c.what);
        Record out(512);
        if (found_as(only, c.head, c.extension, out)) {
            EXPECT_EQ(c.block_check, out->block_check);
        }
    }
}

TEST(TextHeader, NoReadPastTheBuffer)
{
    // Buffers of exactly the given size, their end inside a sequence or a keyword.
    const std::vector<std::string> heads = {
        std::string("@echo of"), std::string("#!/usr/bin/pyth"), std::string("1234567890"),
        std::string("abc\n\xE2\x80"), std::string("abc\ndef\n\xC3"), std::string(64 * 1024, 'a'),
        std::string(64 * 1024, '\n'),
    };
    // The heads end inside "@echo off", inside a script line, in ten digits and inside UTF-8
    // sequences; two fill 64 KiB with a single repeated byte.
    for (const std::string &h : heads) {
        SCOPED_TRACE(h.size());
        Record none, out(512);
        // An allocation of exactly the buffer's size, so any read past it leaves the block. The
        // check's result is not examined here, only where it reads.
        uint8_t *exact = static_cast<uint8_t *>(malloc(h.size()));
        memcpy(exact, h.data(), h.size());
        header_check_txt(exact, static_cast<uint32_t>(h.size()), 0, none.f, out.f);
        free(exact);
    }
}

} // namespace

// The content check of texts: the starts it takes at once, its refusals by the file in
// progress and by the detection flag, and the classification of the converted text.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/format_modules.h"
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
            s += k == 7 ? ".\n" : " ";
        }
    }
    return s;
}

// What the file in progress is.
enum inside_t { NONE, JPEG_SMALL, JPEG, HTML_TEXT, PLAIN_TEXT, MBOX, DOC, XLS, RIFF };

void make_in_progress(Record &r, inside_t inside)
{
    switch (inside) {
    case NONE:
        return;
    case JPEG_SMALL:
    case JPEG:
        r.of(&format_jpg);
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
        Record in_progress, out(512);
        make_in_progress(in_progress, c.inside);
        const bytes_t b = header_buffer(text(c.head));
        const int r = header_check_txt(b.data(), static_cast<uint32_t>(b.size()), c.detection, in_progress.f, out.f);
        if (c.extension == nullptr) {
            EXPECT_EQ(0, r);
            continue;
        }
        ASSERT_EQ(1, r);
        EXPECT_STREQ(c.extension, out->extension);
        if (strcmp(c.extension, "emlx") != 0) {
            EXPECT_EQ(strcmp(c.extension, "html") == 0 ? block_check_html : block_check_txt, out->block_check);
            EXPECT_EQ(final_check_expected_size, out->final_check);
            EXPECT_EQ(0u, out->expected_size);
        }
    }
}

TEST(TextHeader, StartsTakenAtOnce)
{
    const std::string body = "\n" + prose(3);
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
    std::string one_line = prose(10);
    std::replace(one_line.begin(), one_line.end(), '\n', ' ');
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
    const std::string message = "Return-Path: <alice@example.org>\nSubject: x\n\n";
    struct MailCase {
        const char *what;
        std::string head;
        inside_t inside;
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
    std::string csv, csv_off;
    for (int i = 0; i < 10; i++) {
        csv += "alpha " + std::to_string(i) + ";beta;gamma\n";
        csv_off += i == 6 ? "alpha;beta\n" : "alpha " + std::to_string(i) + ";beta;gamma\n";
    }
    csv_off += prose(2);
    std::string fortran = "      program sums\n";
    for (int i = 0; i < 12; i++)
        fortran += "      integer n" + std::to_string(i) + "\n";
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

TEST(TextHeader, NoReadPastTheBuffer)
{
    // Buffers of exactly the given size, their end inside a sequence or a keyword.
    const std::vector<std::string> heads = {
        std::string("@echo of"), std::string("#!/usr/bin/pyth"), std::string("1234567890"),
        std::string("abc\n\xE2\x80"), std::string("abc\ndef\n\xC3"), std::string(64 * 1024, 'a'),
        std::string(64 * 1024, '\n'),
    };
    for (const std::string &h : heads) {
        SCOPED_TRACE(h.size());
        Record none, out(512);
        uint8_t *exact = static_cast<uint8_t *>(malloc(h.size()));
        memcpy(exact, h.data(), h.size());
        header_check_txt(exact, static_cast<uint32_t>(h.size()), 0, none.f, out.f);
        free(exact);
    }
}

} // namespace

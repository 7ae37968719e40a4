// Texts with a known head, the document and text-record formats beside them, and the
// final checks that cut their written copies.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/txt.h"
#include "file_recovery/formats/zip.h"
#include "text_test_util.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

// Appends a string's characters to a byte buffer taken by value, so a binary prefix such as a
// byte-order mark or a signature can be followed by readable text in the case tables below without
// changing the caller's buffer.
bytes_t operator+(bytes_t a, const std::string &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Counts every entry of every bucket in each signature index while only the head format is
// registered; any row added to or removed from the registered heads must move the expected total
// of 38 + 21.
TEST(TextHeads, EveryHeadIsRegisteredInTableOrder)
{
    OnlyFormat only(&format_txt_head);
    uint32_t count = 0;
    // Each index keeps its signatures in buckets, and every bucket entry adds one to the count.
    list_for_each(ipos, &signature_index_list) {
        signature_index_t *index = list_entry(ipos, signature_index_t, link);
        for (auto &bucket : index->buckets)
            list_for_each(spos, &bucket) count++;
    }
    EXPECT_EQ(38u + 21u, count);
}

// The head of each table row followed by a line end gives its extension.
TEST(TextHeads, TableHeadsGiveTheirExtension)
{
    struct Case {
        std::string head;
        const char *extension;
    } cases[] = {
        {"#!/bin/bash", "sh"},
        {"#!/bin/ksh", "sh"},
        {"#!/bin/sh", "sh"},
        {"Opera Hotlist version 2.0", "adr"},
        {"VERSION 1.0 CLASS\r\nBEGIN", "cls"},
        {"REM GENRE ", "cue"},
        {"FILE \"", "cue"},
        {"TABLE\r\n0,1\r\n", "dif"},
        {"vSg4q7j8GLrtf", "dp"},
        {"1\t\t\t\t\tthis file\t", "emka"},
        {"ENVI\r\ndescription", "hdr"},
        {"MIDlet-1:", "jad"},
        {"{\"title\":\"\",\"id\":1,\"dateAdded\":", "json"},
        {"#LyX 1.", "lyx"},
        {"\n\\version \"", "ly"},
        {"#EXTM3U", "m3u"},
        {"--- Mnemosyne Data Base --- Format Version 2 ---", "mem"},
        {"// <!-- <mdb:mork:z", "msf"},
        {"-- MySQL dump ", "sql"},
        {"-- phpMyAdmin SQL Dump", "sql"},
        {"--\n-- PostgreSQL database cluster dump", "sql"},
        {"--\r\n-- PostgreSQL database cluster dump", "sql"},
        {"# ptGui project file", "pts"},
        {"<!DOCTYPE qgis ", "qgs"},
        {"rtsp://", "ram"},
        {"REGEDIT4", "reg"},
        {"<REAPER_PROJECT ", "rpp"},
        {"#SeeNez ", "SeeNezSST"},
        {"ID;PSCALC3", "slk"},
        {"DEFAULT\n", "snz"},
        {"DEFAULT\r\n", "snz"},
        {"ISO-10303-21;", "stp"},
        {"[InternetShortcut]", "url"},
        {"<BackupMeta Id=\"", "vbm"},
        {"<?wpl version=\"1.0\"?>", "wpl"},
        {"BEGIN:VBKM", "url"},
        {"({\"windows\":[{\"tabs\":[{\"entries\":[{\"url\":\"", "sessionstore.js"},
        {"Model {", "mdl"},
    };
    // Each head gets "\nx" after it: the line end closes the head line and the 'x' is one more
    // byte of text, so min_size is expected to be the head plus its line end, e.g. "REGEDIT4"
    // gives 9.
    OnlyFormat only(&format_txt_head);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.head);
        Record none, out(512);
        ASSERT_EQ(1, only.find(text(c.head + "\nx"), none.f, out.f));
        EXPECT_STREQ(c.extension, out->extension);
        EXPECT_EQ(c.head.size() + 1, out->min_size);
        EXPECT_EQ(block_check_txt, out->block_check);
        EXPECT_EQ(final_check_expected_size, out->final_check);
        // The head alone, a NUL after it: refused.
        Record out2(512);
        EXPECT_EQ(0, only.find(text(c.head), none.f, out2.f));
    }
}

TEST(TextHeads, MailFolders)
{
    // This record is passed as the file in progress only in the inside_mbox cases, so they check
    // that the folder's own messages, headers and parts don't start a new file.
    Record mbox;
    mbox.of(&format_txt_head);
    mbox->extension = "mbox";
    strcpy(mbox->name, "0000100.mbox");
    // Shared tail of every case: a date after the From line, two headers and the blank line ending
    // them.
    const std::string rest = " Mon Jan  1 10:00:00 2024\nReturn-Path: <alice@example.org>\nSubject: lanterns\n\n";
    struct Case {
        const char *what;
        std::string head;
        bool inside_mbox;
        const char *extension; // null: nothing starts
    } cases[] = {
        {"sender address", "From alice@example.org" + rest, false, "mbox"},
        {"mailer daemon", "From MAILER-DAEMON" + rest, false, "mbox"},
        {"words, no address", "From the desk of the harbour master" + rest, false, nullptr},
        {"a NUL in the first 64 bytes", std::string("From a@b.org\n\0 x", 16) + rest, false, nullptr},
        {"message id", "Message-ID: <1@example.org>" + rest, false, "mbox"},
        {"return path", "Return-Path: <a@example.org>" + rest, false, "mbox"},
        {"next message in the folder", "From bob@example.net" + rest, true, nullptr},
        {"its headers", "Received: from mail.example.org by mx" + rest, true, nullptr},
        {"its html part", "<!DOCTYPE html>\n<html><body>" + rest, true, nullptr},
        {"an html page elsewhere", "<!DOCTYPE html>\n<html><body>" + rest, false, "html"},
    };
    // Each case runs the head check with either the mbox record or an empty record in progress;
    // refused cases stop after checking the zero result.
    OnlyFormat only(&format_txt_head);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record none, out(512);
        const int r = only.find(text(c.head), c.inside_mbox ? mbox.f : none.f, out.f);
        if (c.extension == nullptr) {
            EXPECT_EQ(0, r);
            continue;
        }
        ASSERT_EQ(1, r);
        EXPECT_STREQ(c.extension, out->extension);
    }
    // Nor does a mail message of the content check start inside the folder.
    Record out(512);
    EXPECT_EQ(0, check(header_check_txt, text("123\nReturn-Path: <a@example.org>\n"), mbox.f, out.f));
}

TEST(TextHeads, ChecksOfTheFixedHeads)
{
    // The doc, pdf and tif records are passed as the file in progress to show heads that are
    // refused inside those containers but accepted with nothing in progress.
    Record doc, pdf, tif, none;
    doc.of(&format_doc);
    pdf.of(&format_pdf);
    tif.of(&format_tif);
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // A hex dump line of FF fields; the cases follow it with " 1", which is accepted, or " x",
    // which is refused.
    const std::string ttd = "FF 09 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FFFF 00";
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"";
    struct Case {
        const char *what;
        bytes_t head;
        const carved_file_t *in_progress;
        const char *extension; // null: refused
        // A null block check, as for the premiere project, means the head is expected to leave
        // none installed.
        block_check_t block_check;
        final_check_t final_check;
    } cases[] = {
        {"svg first", text(xml + "<svg width=\"1\">\n<html>\n"), none.f, "svg", block_check_txt, final_check_svg},
        {"html", text(xml + "<!-- x -->\n<HTML>\n<svg>\n"), none.f, "html", block_check_html, final_check_xml},
        {"premiere project", text(xml + "<PremiereData Version=\"3\">\n"), none.f, "prproj", nullptr,
         final_check_xml},
        {"plist", text(xml + "<!DOCTYPE plist PUBLIC \"x\">\n"), none.f, "plist", block_check_txt, final_check_xml},
        {"no dialect", text(xml + "<office:document>\n"), none.f, "xml", block_check_txt, final_check_xml},
        {"byte-order mark", bytes_t{0xEF, 0xBB, 0xBF} + (xml + "<root/>\n"), none.f, "xml", block_check_txt,
         final_check_xml},
        {"perl module", text("package Harbour::Lantern;\nuse strict;\n"), none.f, "pm", block_check_txt,
         final_check_expected_size},
        {"perl module, statement not ended on its line", text("package Harbour::Lantern\n;\n"), none.f, nullptr,
         nullptr, nullptr},
        {"java with a package", text("package org.example;\n\npublic class Lantern {}\n"), none.f, "java",
         block_check_txt, final_check_expected_size},
        {"rtf", text("{\\rtf1\\ansi\\deff0 {\\fonttbl}\n"), none.f, "rtf", block_check_rtf,
         final_check_expected_size},
        {"rtf inside a compound document", text("{\\rtf1\\ansi\\deff0 {\\fonttbl}\n"), doc.f, nullptr, nullptr,
         nullptr},
        {"ascii stl", text("solid cube\n  facet normal 0 0 1\n"), none.f, "stl", block_check_txt,
         final_check_expected_size},
        {"binary stl", text("solid cube") + std::string(70, 'x'), none.f, nullptr, nullptr, nullptr},
        {"smil", text("<smil>\n<body/>\n"), none.f, "smil", block_check_txt, final_check_smil},
        {"ers", text("DatasetHeader Begin\n"), none.f, "ers", block_check_txt, final_check_ers},
        {"dc", text(std::string("00\0\0SC V10\n", 11)), none.f, "dc", block_check_txt, final_check_expected_size},
        {"dc without its digits", text(std::string("01\0\0SC V10\n", 11)), none.f, nullptr, nullptr, nullptr},
        {"hex dump", text(ttd + " 1\n"), none.f, "ttd", block_check_ttd, final_check_expected_size},
        {"hex dump without its digit", text(ttd + " x\n"), none.f, nullptr, nullptr, nullptr},
        {"xmp", text(xmp + ">\n"), none.f, "xmp", block_check_txt, final_check_expected_size},
        {"xmp inside a pdf", text(xmp + ">\n"), pdf.f, nullptr, nullptr, nullptr},
        {"xmp inside a tiff", text(xmp + ">\n"), tif.f, nullptr, nullptr, nullptr},
        {"calendar", text("BEGIN:VCALENDAR\r\n"), none.f, "ics", block_check_txt, final_check_expected_size},
        {"doctype with nothing after it", text("<!DOCTYPE html"), none.f, nullptr, nullptr, nullptr},
    };
    // Refused cases need only a zero result; accepted ones must match extension, block check and
    // final check exactly.
    OnlyFormat only(&format_txt_head);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record out(512);
        // The in-progress record decides the rtf and xmp cases: the same bytes are accepted with
        // nothing in progress and refused inside a doc, pdf or tif.
        const int r = only.find(c.head, c.in_progress, out.f);
        if (c.extension == nullptr) {
            EXPECT_EQ(0, r);
            continue;
        }
        ASSERT_EQ(1, r);
        EXPECT_STREQ(c.extension, out->extension);
        EXPECT_EQ(c.block_check, out->block_check);
        EXPECT_EQ(c.final_check, out->final_check);
    }
}

// Each head is checked twice with a zip record in progress: with block_check_zip no head may
// start, and once its block check is block_check_expected_size every head starts as usual.
TEST(TextHeads, NoneStartsInAnArchiveBeforeItsEndRecord)
{
    // Entries stored in an archive from a block start.
    const std::string heads[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document>\n",
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n",
        "{\\rtf1\\ansi\\deff0 {\\fonttbl}\n",
        "<!DOCTYPE html>\n<html><body></body></html>\n",
        "From alice@example.org Mon Jan  1 10:00:00 2024\nSubject: one\n\n" + std::string(64, 'x'),
    };
    OnlyFormat only(&format_txt_head);
    for (const std::string &head : heads) {
        for (const bool ended : {false, true}) {
            SCOPED_TRACE(head.substr(0, 12) + (ended ? " after the end record" : " before it"));
            Record zip, out(512);
            zip.of(&format_zip);
            // The block check stands for how far the zip has been read: block_check_expected_size
            // is the state after its end record.
            zip->block_check = ended ? block_check_expected_size : block_check_zip;
            EXPECT_EQ(ended ? 1 : 0, only.find(text(head), zip.f, out.f));
        }
    }
}

TEST(TextHeads, CalendarTimeFromTheFirstStart)
{
    UtcZone utc_zone;
    // Every timed case shares this head, so the 15-character date begins right after its final
    // ':'.
    const std::string head = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART;TZID=x:";
    struct Case {
        const char *what;
        std::string text;
        size_t buffer_size;
        uint64_t time;
    } cases[] = {
        {"date and time", head + "20240315T093000\r\n", 65536, utc(2024, 3, 15, 9, 30, 0)},
        {"letters in the date", head + "2024O315T093000\r\n", 65536, 0},
        {"before 1970", head + "19691231T235959\r\n", 65536, 0},
        {"no start", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", 65536, 0},
        // The date's 15 characters just fit after the ':', or reach one byte past.
        {"':' at size - 16", head + "20240315T093000", head.size() + 15, utc(2024, 3, 15, 9, 30, 0)},
        {"':' at size - 15", head + "20240315T09300", head.size() + 14, 0},
        {"':' at size - 14", head + "20240315T0930", head.size() + 13, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record none, out(512);
        // The fifth argument limits the buffer the date parse sees; the head is accepted in every
        // case, and a date that is malformed, before 1970, cut short or absent leaves the time at
        // 0.
        ASSERT_EQ(1, check(header_check_ics, text(c.text), none.f, out.f, c.buffer_size));
        EXPECT_EQ(c.time, out->time);
    }
}

TEST(DocumentHeads, SignaturesAndTheirChecks)
{
    // Used as a marker: the block check is compared only when a case doesn't hold this value, so a
    // case that truly expects block_check_txt would also skip the comparison.
    const block_check_t any = block_check_txt; // stands for a module's own block check
    // A help-file head padded to 120 bytes whose size field at offset 104 decides the case: 107 is
    // refused and 108 is accepted with 108 as the expected size.
    bytes_t chm = {'I', 'T', 'S', 'F', 3, 0, 0, 0, 0x60, 0, 0, 0, 1, 0, 0, 0};
    chm.resize(120, 0);
    // A 16-byte signature padded to 210 bytes, with the size at offset 196: 199 is refused and 200
    // is accepted with 200 as the expected size.
    bytes_t one = {0xE4, 0x52, 0x5C, 0x7B, 0x8C, 0xD8, 0xA7, 0x4D, 0xAE, 0xB1, 0x53, 0x78, 0xD0, 0x29, 0x96, 0xD3};
    one.resize(210, 0);
    // Returns a copy of the buffer with a little-endian 32-bit value written at the given offset,
    // so one base head yields both sizes of a pair.
    auto with32 = [](bytes_t b, size_t at, uint32_t v) {
        put_le32(b, at, v);
        return b;
    };
    struct Case {
        const char *what;
        const format_desc_t *format;
        bytes_t head;
        const char *extension; // null: refused
        uint64_t expected_size;
        block_check_t block_check;
    } cases[] = {
        {"eps on the first line", &format_ps, text("%!PS-Adobe-3.0 EPSF-3.0\n"), "eps", 0, block_check_ps},
        {"line ends before EPSF", &format_ps, text("%!PS-Adobe-3.0\nEPSF-3.0\n"), "ps", 0, block_check_ps},
        {"EPSF at offset 20 is not seen", &format_ps, text("%!PS-Adobe-3.0 xxxx EPSF-3.0\n"), "ps", 0,
         block_check_ps},
        {"preferences", &format_win, bytes_t{0xEF, 0xBB, 0xBF} + "Opera Preferences version 2.1\n", "win", 0,
         block_check_win},
        {"help file of 107 bytes", &format_chm, with32(chm, 104, 107), nullptr, 0, nullptr},
        {"help file of 108 bytes", &format_chm, with32(chm, 104, 108), "chm", 108, block_check_expected_size},
        {"notebook of 199 bytes", &format_one, with32(one, 196, 199), nullptr, 0, nullptr},
        {"notebook of 200 bytes", &format_one, with32(one, 196, 200), "one", 200, block_check_expected_size},
        {"e-book", &format_lit, bytes_t{'I', 'T', 'O', 'L', 'I', 'T', 'L', 'S', 1, 0, 0, 0}, "lit", 0, nullptr},
        {"citation document", &format_apa, text(std::string("\0\0\0\1bpli", 8) + "com.apa.Document"), "apa", 0, nullptr},
        // Its block check follows its footers (checked by the carving tests).
        {"word processor document", &format_njx, bytes_t{4, 'N', 'j', 0x0F, 0, 0} + "NJStar", "njx", 0, any},
        {"word processor, other name", &format_njx, bytes_t{4, 'N', 'j', 0x0F, 0, 0} + "NJStaR", nullptr, 0,
         nullptr},
        {"torrent", &format_torrent, text("d8:announce35:http://"), "torrent", 0, nullptr},
        {"torrent without a length", &format_torrent, text("d8:announcex"), nullptr, 0, nullptr},
        {"cached reply", &format_http, text("HTTP/1.1 200 OK\r\nDate: Fri"), "http", 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OnlyFormat only(c.format);
        Record out(512);
        // Cases that found_as doesn't report as found skip the size and block-check comparisons.
        if (!found_as(only, c.head, c.extension, out))
            continue;
        EXPECT_EQ(c.expected_size, out->expected_size);
        if (c.block_check != any) {
            EXPECT_EQ(c.block_check, out->block_check);
        }
    }
}

// The final check a module's header check installs.
final_check_t final_check_of(const format_desc_t *format, const bytes_t &head)
{
    // Runs the module's header check on the head with nothing in progress, expects it to accept,
    // and returns whatever final check it installed, so the njx and vmg cases test that check
    // rather than one named here.
    OnlyFormat only(format);
    Record none, found(512);
    EXPECT_EQ(1, only.find(head, none.f, found.f));
    return found->final_check;
}

TEST(TextFinalChecks, WrittenCopiesAreCutAfterTheirEnd)
{
    const bytes_t njx = bytes_t{4, 'N', 'j', 0x0F, 0, 0} + "NJStar";
    const std::string message = "Return-Path: <a@example.org>\n\nhello\n";
    // The written copy starts with the message length as a decimal line and then the message,
    // followed in the cases by a property list.
    const std::string head = std::to_string(message.size()) + "\n" + message;
    const std::string plist = "<plist version=\"1.0\">\n<dict/>\n</plist>\n";
    bytes_t vmg;
    // Each character is followed by a zero byte, so the message is two bytes per character.
    for (char c : std::string("BEGIN:VMSG\nVERSION:1.1\nhi\nEND:VMSG\n")) {
        vmg.push_back(static_cast<uint8_t>(c));
        vmg.push_back(0);
    }
    // Measured before the four junk bytes are appended, so it is where the check must cut the
    // copy.
    const size_t vmg_size = vmg.size();
    vmg.insert(vmg.end(), {'j', 'u', 'n', 'k'});
    struct Case {
        const char *what;
        final_check_t check;
        bytes_t data;
        uint64_t expected_size;
        uint64_t size; // after the check
    } cases[] = {
        {"mail message and its property list", final_check_emlx, text(head + plist + "junk"), 0,
         head.size() + plist.size()},
        {"mail message cut short", final_check_emlx, text(head.substr(0, head.size() - 3)), 0, 0},
        {"property list more than 2 KiB on", final_check_emlx,
         text(head + std::string(2100, ' ') + plist), 0, 0},
        {"xml", final_check_xml, text("<a>\n<b/>\n</a>\njunk"), 0, 14},
        {"xml, no tag", final_check_xml, text("plain"), 0, 0},
        {"svg, CR LF", final_check_svg, text("<svg>\n</svg>\r\n<x>"), 0, 14},
        {"smil, CR", final_check_smil, text("<smil></smil>\r<x>"), 0, 14},
        {"ers", final_check_ers, text("DatasetHeader Begin\nDatasetHeader End\nxx"), 0, 38},
        {"word processor document", final_check_of(&format_njx, njx),
         njx + std::string("\x01NJ*\x04zNJ*\x04\x09\x09"), 0, njx.size() + 10},
        {"text message", final_check_of(&format_vmg, vmg), vmg, 0, vmg_size},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record r(512);
        // Every case starts with no expected size, so each check must find the end from the
        // written bytes alone.
        r->expected_size = c.expected_size;
        // Writes the case's bytes as the carved file's copy before the final check runs on it; the
        // check's result is read back as the record's size.
        Written w(r.f, c.data);
        c.check(r.f);
        EXPECT_EQ(c.size, r->size);
    }
}

} // namespace

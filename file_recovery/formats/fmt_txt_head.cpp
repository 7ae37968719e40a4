// Text files that begin with a fixed head: shell scripts, mail folders, XML and its
// dialects, RTF, calendars, Perl modules, playlists, registry exports, SQL dumps and
// others. They are followed by the text block checks and, for hexadecimal dumps, by
// a check of their own; written copies are cut after their closing tag.
#include "file_recovery/formats/txt.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/disk/str_util.h"
#include "file_recovery/disk/time_util.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"
#include "file_recovery/formats/zip.h"

#include <cstring>

namespace {

// The stored entries of an archive being carved are whole files: their heads start
// nothing before the archive's end record.
template <header_check_t check>
int outside_archive(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection, const carved_file_t *in_progress,
                    carved_file_t *new_file)
{
    // Every head in both tables goes through this wrapper, so the archive test runs before any
    // head-specific check: when zip_entries_in_progress reports true, 0 is returned and check is
    // never called.
    return zip_entries_in_progress(in_progress) ? 0 : check(buffer, buffer_size, detection, in_progress, new_file);
}

// One row of txt_heads: head is compared byte for byte at offset 0 over length bytes, and
// extension names the carved file when it matches.
struct txt_head_t {
    const char *head;
    uint32_t length;
    const char *extension;
};

// The heads with their extension, ended by an entry of length 0.
const txt_head_t txt_heads[] = {
    {"#!/bin/bash", 11, "sh"},
    {"#!/bin/ksh", 10, "sh"},
    {"#!/bin/sh", 9, "sh"},
    {"Opera Hotlist version 2.0", 25, "adr"},
    {"VERSION 1.0 CLASS\r\nBEGIN", 24, "cls"},
    {"REM GENRE ", 10, "cue"},
    {"FILE \"", 6, "cue"},
    {"TABLE\r\n0,1\r\n", 12, "dif"},
    {"vSg4q7j8GLrtf", 13, "dp"},
    {"1\t\t\t\t\tthis file\t", 16, "emka"},
    {"ENVI\r\ndescription", 17, "hdr"},
    {"MIDlet-1:", 9, "jad"},
    {"{\"title\":\"\",\"id\":1,\"dateAdded\":", 31, "json"},
    {"#LyX 1.", 7, "lyx"},
    {"\n\\version \"", 11, "ly"},
    {"#EXTM3U", 7, "m3u"},
    {"--- Mnemosyne Data Base --- Format Version 2 ---", 48, "mem"},
    {"// <!-- <mdb:mork:z", 19, "msf"},
    {"-- MySQL dump ", 14, "sql"},
    {"-- phpMyAdmin SQL Dump", 22, "sql"},
    {"--\n-- PostgreSQL database cluster dump", 38, "sql"},
    {"--\r\n-- PostgreSQL database cluster dump", 39, "sql"},
    {"# ptGui project file", 20, "pts"},
    {"<!DOCTYPE qgis ", 15, "qgs"},
    {"rtsp://", 7, "ram"},
    {"REGEDIT4", 8, "reg"},
    {"<REAPER_PROJECT ", 16, "rpp"},
    {"#SeeNez ", 8, "SeeNezSST"},
    {"ID;PSCALC3", 10, "slk"},
    {"DEFAULT\n", 8, "snz"},
    {"DEFAULT\r\n", 9, "snz"},
    {"ISO-10303-21;", 13, "stp"},
    {"[InternetShortcut]", 18, "url"},
    {"<BackupMeta Id=\"", 16, "vbm"},
    {"<?wpl version=\"1.0\"?>", 21, "wpl"},
    {"BEGIN:VBKM", 10, "url"},
    {"({\"windows\":[{\"tabs\":[{\"entries\":[{\"url\":\"", 42, "sessionstore.js"},
    {"Model {", 7, "mdl"},
    {nullptr, 0, nullptr},
};

// Heads registered after the table, each with its own check.
struct txt_fixed_head_t {
    // Position of head in the buffer, handed to register_signature; only "SC V10" sits at 4, which
    // is why header_check_dc looks at bytes 0 and 1 on its own.
    uint32_t offset;
    const char *head;
    uint32_t length;
    header_check_t check;
};

const txt_fixed_head_t txt_fixed_heads[] = {
    {4, "SC V10", 6, outside_archive<header_check_dc>},
    {0, "DatasetHeader Begin", 19, outside_archive<header_check_ers>},
    {0, "<!DOCTYPE html", 14, outside_archive<header_check_html>},
    {0, "<!DOCTYPE HTML", 14, outside_archive<header_check_html>},
    {0, "BEGIN:VCALENDAR", 15, outside_archive<header_check_ics>},
    {0, "From ", 5, outside_archive<header_check_mbox>},
    {0, "Message-ID: ", 12, outside_archive<header_check_mbox>},
    {0, "MIME-Version:", 13, outside_archive<header_check_mbox>},
    {0, "Received: from ", 15, outside_archive<header_check_mbox>},
    {0, "Reply-To: ", 10, outside_archive<header_check_mbox>},
    {0, "Return-path: ", 13, outside_archive<header_check_mbox>},
    {0, "Return-Path: ", 13, outside_archive<header_check_mbox>},
    {0, "package ", 8, outside_archive<header_check_pm>},
    {0, "package\t", 8, outside_archive<header_check_pm>},
    {0, "{\\rtf", 5, outside_archive<header_check_rtf>},
    {0, "<smil>", 6, outside_archive<header_check_smil>},
    {0, "solid ", 6, outside_archive<header_check_stl_text>},
    {0, "<?xml version=", 14, outside_archive<header_check_xml>},
    {0, "\xEF\xBB\xBF<?xml version=", 17, outside_archive<header_check_xml>},
    {0, "FF 09 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FFFF 00", 55, outside_archive<header_check_ttd>},
    {0, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"", 35, outside_archive<header_check_xmp>},
};

// The usual text file: followed by the text run, exact at its expected size.
int head_accept(carved_file_t *new_file, const char *extension)
{
    // Every header check calls this before setting its own fields, since the reset would otherwise
    // undo them; checks then replace block_check or final_check as their format needs.
    carved_file_reset(new_file);
    new_file->extension = extension;
    new_file->block_check = block_check_txt;
    new_file->final_check = final_check_expected_size;
    return 1;
}

bool nonzero_bytes(const uint8_t *buffer, uint32_t buffer_size, uint32_t from, uint32_t to)
{
    // Inclusive range from..to, with the count to - from + 1 taken in 64 bits for in_bounds: 0..63
    // needs 64 readable bytes with no NUL among them, and 14..14 tests the single byte after a
    // 14-byte head.
    return in_bounds(buffer_size, from, to - from + 1ull) && memchr(buffer + from, 0, to - from + 1) == nullptr;
}

bool in_progress_is(const carved_file_t *in_progress, const format_desc_t *format)
{
    // False when the file in progress has no stat; otherwise its descriptor is compared by address
    // with the given format.
    return in_progress->stat != nullptr && in_progress->stat->descriptor == format;
}

// "YYYYMMDD?HHMMSS" as local time; 0 unless the fields are digits from 1970 on.
uint64_t ics_time(const uint8_t *p)
{
    // Indexes 0 to 7 hold the date and 9 to 14 the time; index 8, the separator between them, is
    // not checked.
    static const int fields[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14};
    for (int i : fields)
        if (!is_digit(p[i]))
            return 0;
    const int year = digits_value(p, 4);
    // Years below 1970 give 0, which callers keep as no known time.
    if (year < 1970)
        return 0;
    // Month at 4, day at 6, hour at 9, minute at 11 and second at 13, two digits each.
    return local_time_to_unix(year, digits_value(p + 4, 2), digits_value(p + 6, 2), digits_value(p + 9, 2),
                              digits_value(p + 11, 2), digits_value(p + 13, 2));
}

// A footer cut, then the line end after the footer.
void cut_after_footer(carved_file_t *file, const char *footer)
{
    truncate_at_last_footer(file, reinterpret_cast<const uint8_t *>(footer), static_cast<uint32_t>(strlen(footer)), 0);
    // Skipped when the cut leaves the size at 0.
    if (file->size != 0)
        extend_size_over_newline(file, 1 | 2 | 4);
}

} // namespace

int header_check_txt_head(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                          carved_file_t *new_file)
{
    // All table heads share this check, so the row that matched must be found again to learn its
    // extension; the first row whose head is at offset 0 wins, and the 0-length sentinel ends the
    // walk.
    for (const txt_head_t *h = txt_heads; h->length != 0; h++) {
        if (!bytes_at(buffer, buffer_size, 0, h->head, h->length))
            continue;
        // The byte right after the head must be in the buffer and not NUL; a failing byte rejects
        // at once, with no later row tried. For "#EXTM3U", 7 long, buffer[7] is tested.
        if (!in_bounds(buffer_size, h->length, 1) || buffer[h->length] == 0)
            return 0;
        head_accept(new_file, h->extension);
        // Head plus the byte just checked: 8 bytes for "#EXTM3U".
        new_file->min_size = h->length + 1;
        return 1;
    }
    return 0;
}

int header_check_dc(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                    carved_file_t *new_file)
{
    // The head is registered at offset 4; the two bytes before it must read "00".
    if (!bytes_at(buffer, buffer_size, 0, "00", 2))
        return 0;
    return head_accept(new_file, "dc");
}

int header_check_ers(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    head_accept(new_file, "ers");
    // Set after head_accept, whose reset would clear it; the text block check stays, and the end
    // is cut after "DatasetHeader End".
    new_file->final_check = final_check_ers;
    return 1;
}

int header_check_html(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                      carved_file_t *new_file)
{
    // Both DOCTYPE heads are 14 bytes, so byte 14 is the first after them; no html file is started
    // while txt_mbox_in_progress holds for the file in progress.
    if (txt_mbox_in_progress(in_progress) || !nonzero_bytes(buffer, buffer_size, 14, 14))
        return 0;
    head_accept(new_file, "html");
    new_file->block_check = block_check_html;
    return 1;
}

int header_check_ics(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // Byte 15 follows the 15-byte "BEGIN:VCALENDAR" and must be non-NUL.
    if (!nonzero_bytes(buffer, buffer_size, 15, 15))
        return 0;
    uint64_t time = 0;
    // The first DTSTART of the text and the ':' after it; the date's 15 characters must
    // lie inside the buffer.
    const size_t len = strnlen(reinterpret_cast<const char *>(buffer), buffer_size);
    const uint8_t *start = static_cast<const uint8_t *>(memmem(buffer, len, "DTSTART", 7));
    if (start != nullptr) {
        // The colon search starts after "DTSTART", so parameters such as ";TZID=...:" before the
        // value are passed over; len - from cannot underflow, as the match lies within len bytes.
        const size_t from = static_cast<size_t>(start - buffer) + 7;
        const uint8_t *colon = static_cast<const uint8_t *>(memchr(buffer + from, ':', len - from));
        if (colon != nullptr && in_bounds(buffer_size, static_cast<uint64_t>(colon - buffer) + 1, 15))
            time = ics_time(colon + 1);
    }
    head_accept(new_file, "ics");
    // Stays 0 when there is no DTSTART, no colon, fewer than 15 bytes after the colon, or ics_time
    // rejects the fields.
    new_file->time = time;
    return 1;
}

int header_check_mbox(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                      carved_file_t *new_file)
{
    // 64 non-NUL bytes are required first, which also lets the memcmp below read 5 bytes without a
    // bounds test of its own.
    if (txt_mbox_in_progress(in_progress) || !nonzero_bytes(buffer, buffer_size, 0, 63))
        return 0;
    // "From MAILER-DAEMON " lines skip the address test.
    if (memcmp(buffer, "From ", 5) == 0 && !bytes_at(buffer, buffer_size, 0, "From MAILER-DAEMON ", 19)) {
        // The sender's address follows "From ": its '@' comes before the first space.
        uint32_t i = 5;
        // Stops at the first space or '@' from index 5, below 200 and inside the buffer; "From a@b
        // ..." stops on '@' at 6 and passes, "From ab cd" stops on a space and is rejected.
        while (i < 200 && i < buffer_size && buffer[i] != ' ' && buffer[i] != '@')
            i++;
        if (i >= 200 || i >= buffer_size || buffer[i] != '@')
            return 0;
    }
    return head_accept(new_file, "mbox");
}

int header_check_pm(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                    carved_file_t *new_file)
{
    // The package statement ends with ';' on its first line.
    uint32_t i = 0;
    // Scans indexes 0 to 128 for ';' or a line feed, whichever comes first; a line feed first, or
    // neither within 129 bytes or the buffer, rejects.
    while (i <= 128 && i < buffer_size && buffer[i] != ';' && buffer[i] != '\n')
        i++;
    if (i > 128 || i >= buffer_size || buffer[i] != ';')
        return 0;
    const uint32_t look = buffer_size < TXT_LOOK_MAX ? buffer_size : TXT_LOOK_MAX;
    // Any one of the three words within the first TXT_LOOK_MAX bytes names the file java;
    // otherwise it is pm.
    const bool java = memmem(buffer, look, "class", 5) != nullptr || memmem(buffer, look, "private static", 14) != nullptr ||
                      memmem(buffer, look, "public interface", 16) != nullptr;
    return head_accept(new_file, java ? "java" : "pm");
}

int header_check_rtf(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                     carved_file_t *new_file)
{
    // RTF streams inside compound documents do not split them.
    if (!nonzero_bytes(buffer, buffer_size, 0, 15) || in_progress_is(in_progress, &format_doc))
        return 0;
    head_accept(new_file, "rtf");
    // Replaces the text block check with the RTF one.
    new_file->block_check = block_check_rtf;
    return 1;
}

int header_check_smil(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    head_accept(new_file, "smil");
    // The end is cut after the last "</smil>".
    new_file->final_check = final_check_smil;
    return 1;
}

int header_check_stl_text(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                          carved_file_t *new_file)
{
    // A binary model may start with "solid " too; only a text one has facets in words.
    if (memmem(buffer, buffer_size < 512 ? buffer_size : 512, "facet normal", 12) == nullptr)
        return 0;
    return head_accept(new_file, "stl");
}

int header_check_xml(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // Dialect tags, matched without regard to case, each with the extension it gives.
    static const struct {
        const char *tag;
        uint32_t length;
        const char *extension;
    } tags[] = {
        {"<Grisbi>", 8, "gsb"},
        {"<collection type=\"GC", 20, "gcs"},
        {"<html", 5, "html"},
        {"<Version>QBFSD", 14, "fst"},
        {"<svg", 4, "svg"},
        {"<!DOCTYPE plist ", 16, "plist"},
        {"<PremiereData Version=", 22, "prproj"},
        {"<SCRIBUS", 8, "sla"},
        {"<FictionBook", 12, "fb2"},
    };
    // These defaults stand when no tag matches: the file is still accepted as xml.
    head_accept(new_file, "xml");
    new_file->final_check = final_check_xml;
    // The first tag that names a dialect decides, up to the first NUL.
    const size_t len = strnlen(reinterpret_cast<const char *>(buffer), buffer_size);
    const uint8_t *p = buffer;
    const uint8_t *const end = buffer + len;
    // Each '<' before len is tried against every tag in table order, so the earliest '<' that
    // starts any tag decides: "<?xml ...?><svg" fails at "<?xml" and chooses svg at the next '<'.
    while ((p = static_cast<const uint8_t *>(memchr(p, '<', static_cast<size_t>(end - p)))) != nullptr) {
        const size_t room = static_cast<size_t>(end - p);
        for (const auto &t : tags) {
            // A tag longer than the bytes left before len is skipped, so the compare never reads
            // past them.
            if (t.length > room || ascii_strncasecmp(reinterpret_cast<const char *>(p), t.tag, t.length) != 0)
                continue;
            new_file->extension = t.extension;
            // svg keeps the text block check but ends after "</svg>"; html takes the html block
            // check; prproj clears the block check head_accept set.
            if (strcmp(t.extension, "svg") == 0) {
                new_file->final_check = final_check_svg;
            } else if (strcmp(t.extension, "html") == 0) {
                new_file->block_check = block_check_html;
            } else if (strcmp(t.extension, "prproj") == 0) {
                new_file->block_check = nullptr;
            }
            return 1;
        }
        // Steps past this '<' so memchr finds the next one.
        p++;
    }
    return 1;
}

int header_check_ttd(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // Byte 56 must be in the buffer and be a digit.
    if (!in_bounds(buffer_size, 56, 1) || !is_digit(buffer[56]))
        return 0;
    head_accept(new_file, "ttd");
    new_file->block_check = block_check_ttd;
    return 1;
}

int header_check_xmp(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                     carved_file_t *new_file)
{
    // The metadata packets of PDF and TIFF files stay in them.
    if (!nonzero_bytes(buffer, buffer_size, 35, 35) || in_progress_is(in_progress, &format_pdf) ||
        in_progress_is(in_progress, &format_tif))
        return 0;
    return head_accept(new_file, "xmp");
}

int block_check_ttd(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    // Only the second half of buffer, from blocksize on, is scanned.
    const uint32_t blocksize = buffer_size / 2;
    for (uint32_t k = blocksize; k < buffer_size; k++) {
        const uint8_t c = buffer[k];
        // Allowed bytes are 'A' to 'F', digits, space and line feed; a lowercase hex digit or '\r'
        // also ends the file.
        if (!((c >= 'A' && c <= 'F') || is_digit(c) || c == ' ' || c == '\n')) {
            // The end is set at the first bad byte: with size 4096, blocksize 512 and a bad byte
            // at k 600, expected_size is 4096 + 88 = 4184.
            file->expected_size = file->size + (k - blocksize);
            return DC_STOP;
        }
    }
    // A clean half moves the expected end on by blocksize and the scan goes on.
    file->expected_size = file->size + blocksize;
    return DC_CONTINUE;
}

void final_check_xml(carved_file_t *file)
{
    // Any '>' counts as the closing tag's end here.
    cut_after_footer(file, ">");
}

void final_check_svg(carved_file_t *file)
{
    cut_after_footer(file, "</svg>");
}

void final_check_smil(carved_file_t *file)
{
    cut_after_footer(file, "</smil>");
}

void final_check_ers(carved_file_t *file)
{
    cut_after_footer(file, "DatasetHeader End");
}

void register_signatures_txt_head(format_stat_t *stat)
{
    // Every row before the 0-length sentinel goes in at offset 0, all with the same wrapped
    // header_check_txt_head.
    for (const txt_head_t *h = txt_heads; h->length != 0; h++)
        register_signature(0, h->head, h->length, outside_archive<header_check_txt_head>, stat);
    for (const txt_fixed_head_t &h : txt_fixed_heads)
        register_signature(h.offset, h.head, h.length, h.check, stat);
}

const format_desc_t format_txt_head = {
    "tx?",
    "Text files with header: rtf,xml,xhtml,mbox/imm,pm,ram,reg,sh,slk,stp,jad,url",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_txt_head};

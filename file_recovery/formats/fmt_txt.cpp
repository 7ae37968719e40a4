// Text files recognised by their content: every byte that can start a text is a
// signature, and the header check decides from the first 2 KiB whether a text starts
// here and of what kind (scripts, sources, pages, tables, mail messages, plain text).
// It runs on most blocks of a volume, so the cheap refusals come first and the text
// is converted once, into a buffer each thread keeps.
#include "file_recovery/formats/txt.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/disk/str_util.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"
#include "file_recovery/formats/pdf.h"

#include <cstring>

namespace {

// Signature bytes must outlive the pass: entry v holds v.
struct byte_values_t {
    uint8_t v[256];
};
constexpr byte_values_t make_byte_values()
{
    byte_values_t t{};
    for (int i = 0; i < 256; i++)
        t.v[i] = static_cast<uint8_t>(i);
    return t;
}
constexpr byte_values_t txt_byte_values = make_byte_values();

// UTF-8 lead bytes of Western letters and punctuation that may start a text.
const uint8_t txt_lead_starts[] = {0xC2, 0xC3, 0xC5, 0xC6, 0xCB};

// The converted text of the block being examined; one per thread, so the pass, the
// block-size detection of another scan and the tests never share it.
thread_local uint8_t txt_converted[TXT_LOOK_MAX + 16];
// A UTF-16 text's first characters as UTF-8 (three bytes at most for each unit).
thread_local uint8_t txt_utf16_view[TXT_LOOK_MAX / 2 * 3 + 16];

// Byte-order marks that editors put before a text.
const uint8_t txt_bom_utf8[] = {0xEF, 0xBB, 0xBF};
const uint8_t txt_bom_utf16le[] = {0xFF, 0xFE};
const uint8_t txt_bom_utf16be[] = {0xFE, 0xFF};

// Headers that start a text whatever its content, with their extension.
const struct {
    const char *start;
    uint32_t length;
    const char *extension;
} txt_keywords[] = {
    {"@echo off", 9, "bat"},
    {"<%@ language=\"vbscript", 22, "asp"},
    {"version 4.00\r\nbegin", 19, "vb"},
    {"begin:vcard", 11, "vcf"},
};

// Metadata texts that a JPEG carries in its first segments.
const char *const txt_jpeg_metadata_texts[] = {"8BIM",      "adobe",  "exif:",           "<rdf:",
                                               "<?xpacket", "<dict>", "xmp:CreatorTool>", "[camera info]"};

int txt_accept(carved_file_t *new_file, const char *extension)
{
    carved_file_reset(new_file);
    new_file->extension = extension;
    new_file->block_check = strcmp(extension, "html") == 0 ? block_check_html : block_check_txt;
    new_file->final_check = final_check_expected_size;
    return 1;
}

bool contains(const uint8_t *text, size_t n, const char *needle)
{
    const size_t len = strlen(needle);
    return len <= n && txt_memmem(text, n, reinterpret_cast<const uint8_t *>(needle), len, n - len) != nullptr;
}

bool name_contains(const carved_file_t *file, const char *text)
{
    return memmem(file->name, strnlen(file->name, sizeof(file->name)), text, strlen(text)) != nullptr;
}

// An Apple Mail message: its length in digits on the first line, then the mail
// headers. 0 when the buffer does not start one.
int txt_emlx(const uint8_t *buffer, uint32_t buffer_size, const carved_file_t *in_progress, carved_file_t *new_file)
{
    uint64_t length = 0;
    uint32_t digits = 0;
    while (digits < 10 && digits < buffer_size && is_digit(buffer[digits]))
        length = length * 10 + (buffer[digits++] - '0');
    if (digits == 0 || !bytes_at(buffer, buffer_size, digits, "\n", 1))
        return 0;
    if (!bytes_at(buffer, buffer_size, digits + 1, "Return-Path: ", 13) &&
        !bytes_at(buffer, buffer_size, digits + 1, "Received: from", 14))
        return 0;
    // The messages of a mail folder carry the same headers.
    if (txt_mbox_in_progress(in_progress))
        return 0;
    carved_file_reset(new_file);
    new_file->extension = "emlx";
    new_file->expected_size = expected_size_clamp(&format_txt, length + digits + 1);
    new_file->block_check = block_check_emlx;
    new_file->final_check = final_check_emlx;
    return 1;
}

// Steps that need no conversion: the mail message, the keyword starts and the script
// line. 1 accepted, 0 refused, -1 undecided.
int txt_decided_by_start(const uint8_t *buffer, uint32_t buffer_size, const carved_file_t *in_progress,
                         carved_file_t *new_file)
{
    const uint8_t first = buffer[0];
    if (is_digit(first) && txt_emlx(buffer, buffer_size, in_progress, new_file))
        return 1;
    const uint8_t lower = first >= 'A' && first <= 'Z' ? static_cast<uint8_t>(first + 0x20) : first;
    if (lower == '@' || lower == '<' || lower == 'v' || lower == 'b') {
        for (const auto &k : txt_keywords) {
            if (!in_bounds(buffer_size, 0, k.length + 1) ||
                ascii_strncasecmp(reinterpret_cast<const char *>(buffer), k.start, k.length) != 0)
                continue;
            return buffer[k.length] != 0 ? txt_accept(new_file, k.extension) : 0;
        }
    }
    if (first == '#' && buffer_size >= 2 && buffer[1] == '!') {
        // The interpreter named on the first line, read up to 510 bytes.
        const uint32_t room = buffer_size - 2 < 510 ? buffer_size - 2 : 510;
        const uint8_t *line = buffer + 2;
        const void *lf = memchr(line, '\n', room);
        const size_t n = lf != nullptr ? static_cast<size_t>(static_cast<const uint8_t *>(lf) - line) : room;
        if (contains(line, n, "perl"))
            return txt_accept(new_file, "pl");
        if (contains(line, n, "python"))
            return txt_accept(new_file, "py");
        if (contains(line, n, "ruby"))
            return txt_accept(new_file, "rb");
    }
    return -1;
}

// Refusals by the file in progress that need no conversion; true when refused.
bool txt_refused_inside(const carved_file_t *in_progress)
{
    if (in_progress->stat == nullptr)
        return false;
    const format_desc_t *d = in_progress->stat->descriptor;
    if (d == &format_doc)
        return !name_contains(in_progress, ".doc");
    if (d == &format_txt_head || d == &format_txt)
        return !name_contains(in_progress, ".html");
    if (d == &format_jpg)
        return in_progress->size < in_progress->min_size;
    return true;
}

bool txt_jpeg_metadata(const uint8_t *buffer, uint32_t look)
{
    for (const char *m : txt_jpeg_metadata_texts)
        if (contains(buffer, look, m))
            return true;
    return false;
}

// Every line ended by a line feed holds as many ';' as the first, which holds some;
// ten lines at least.
bool txt_csv_shape(const uint8_t *text, size_t n)
{
    uint32_t lines = 0, first = 0, count = 0;
    for (size_t i = 0; i < n; i++) {
        if (text[i] == ';') {
            count++;
        } else if (text[i] == '\n') {
            if (lines == 0) {
                if (count == 0)
                    return false;
                first = count;
            } else if (count != first) {
                return false;
            }
            lines++;
            count = 0;
        }
    }
    return lines >= 10;
}

// Line feeds followed by six spaces (indented code).
uint32_t txt_indent_count(const uint8_t *text, size_t n)
{
    uint32_t count = 0;
    for (size_t i = 0; i + 6 < n; i++)
        if (text[i] == '\n' && memcmp(text + i + 1, "      ", 6) == 0)
            count++;
    return count;
}

double txt_coincidence(const uint8_t *text, size_t n)
{
    uint32_t f[256] = {};
    for (size_t i = 0; i < n; i++)
        f[text[i]]++;
    double sum = 0;
    for (uint32_t c : f)
        sum += static_cast<double>(c) * (c - 1.0);
    return sum / (static_cast<double>(n) * (n - 1.0));
}

// '[' then at least three letters, digits, spaces or 8-bit characters up to ']'.
bool txt_ini_section(const uint8_t *input, const uint8_t *text, size_t n)
{
    if (input[0] != '[' || text[0] != '[')
        return false;
    for (size_t i = 1; i < n; i++) {
        const uint8_t c = text[i];
        if (c == ']')
            return i >= 4;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == ' ' || c >= 0x80))
            return false;
    }
    return false;
}

// The kind of text, or null when it is not taken for one.
const char *txt_classify(const uint8_t *buffer, const uint8_t *text, size_t n, size_t converted,
                         const carved_file_t *in_progress, double coincidence)
{
    if (contains(text, n, "[autorun]"))
        return "inf";
    if (converted > 50 && txt_ini_section(buffer, text, n))
        return "ini";
    if (contains(text, n, "<?php"))
        return "php";
    if (txt_csv_shape(text, n))
        return "csv";
    if (contains(text, n, "\\begin{"))
        return "tex";
    if (contains(text, n, "#include"))
        return "c";
    if (converted > 20 && (contains(text, n, "<%@") || contains(text, n, "<%=")))
        return "jsp";
    if (converted > 20 && contains(text, n, "<% "))
        return "asp";
    if (contains(text, n, "<html"))
        return "html";
    if (contains(text, n, "private static") || contains(text, n, "public interface") ||
        ((converted >= 100 || in_progress->stat == nullptr) && contains(text, n, "class")))
        return "java";
    if (coincidence < 0.9 && txt_indent_count(text, n) >= 11 && contains(text, n, "integer"))
        return "f";
    if (contains(text, n, "\\score {"))
        return "ly";
    if (converted > 50 && contains(text, n, "/*"))
        return "h";
    if (converted < 100 || coincidence < 0.03 || coincidence > 0.9)
        return nullptr;
    if (n >= 2 && text[0] == '{' && text[1] == '"')
        return "json";
    return contains(text, n, "<br>") || contains(text, n, "<p>") ? "html" : "txt";
}

// Texts that may start inside a file in progress must look like what it holds.
bool txt_fits_inside(const uint8_t *text, size_t n, const carved_file_t *in_progress, double coincidence)
{
    if (in_progress->stat == nullptr)
        return true;
    const format_desc_t *d = in_progress->stat->descriptor;
    if (d == &format_doc) {
        if (coincidence > 0.2)
            return false;
        for (size_t i = 0; i < n; i++)
            if (text[i] == '\r' && text[i + 1] != '\n') // text[n] is the terminating NUL
                return false;
        const size_t head = n < 512 ? n : 512;
        const uint8_t *lf = static_cast<const uint8_t *>(memchr(text, '\n', head));
        return lf != nullptr && memchr(lf + 1, '\n', head - static_cast<size_t>(lf + 1 - text)) != nullptr;
    }
    if (d == &format_txt_head || d == &format_txt)
        return contains(text, n < 511 ? n : 511, "<html");
    return true;
}

} // namespace

bool txt_mbox_in_progress(const carved_file_t *in_progress)
{
    return in_progress->stat != nullptr && in_progress->stat->descriptor == &format_txt_head &&
           in_progress->extension != nullptr && strcmp(in_progress->extension, "mbox") == 0;
}

// The content check of a text that starts at buffer (buffer_size bytes of it).
static int txt_check_content(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                             const carved_file_t *in_progress, carved_file_t *new_file)
{
    if (buffer_size == 0)
        return 0;
    const int decided = txt_decided_by_start(buffer, buffer_size, in_progress, new_file);
    if (decided >= 0)
        return decided;
    if (detection != 0 || txt_refused_inside(in_progress))
        return 0;
    const uint32_t look = buffer_size < TXT_LOOK_MAX ? buffer_size : TXT_LOOK_MAX;
    uint8_t *const text = txt_converted;
    const size_t converted = utf8_to_8bit(text, buffer, look);
    if (converted < 10)
        return 0;
    if (memchr(buffer, '\n', converted < 512 ? converted : 512) == nullptr)
        return 0;
    // A JPEG's metadata is text too: none starts inside a picture.
    if (in_progress->stat != nullptr && in_progress->stat->descriptor == &format_jpg &&
        txt_jpeg_metadata(buffer, look))
        return 0;
    if (ascii_strncasecmp(reinterpret_cast<const char *>(buffer), "rem ", 4) == 0)
        return txt_accept(new_file, "bat");
    const size_t n = strlen(reinterpret_cast<const char *>(text));
    const double coincidence = txt_coincidence(text, n);
    // Armoured base64 is text whatever its letter statistics say; it is named as
    // plain text.
    const bool armoured = txt_armoured(buffer, converted);
    const char *extension = armoured ? "txt" : txt_classify(buffer, text, n, converted, in_progress, coincidence);
    if (extension == nullptr || !txt_fits_inside(text, n, in_progress, coincidence))
        return 0;
    txt_accept(new_file, extension);
    if (armoured)
        new_file->block_check = block_check_txt_armour;
    return 1;
}

// Formats that end with a footer (or, for a PDF, an announced length): once the end has
// been seen before this block and nothing after it goes on with the file, the file has
// ended and a text may start here.
static bool txt_after_ended_file(const carved_file_t *in_progress, const uint8_t *block, uint32_t buffer_size)
{
    static const format_desc_t *const footer_ended[] = {&format_mobi, &format_cwk, &format_hr9, &format_njx,
                                                        &format_vmg};
    if (in_progress->stat == nullptr)
        return false;
    const format_desc_t *d = in_progress->stat->descriptor;
    if (d == &format_pdf)
        return pdf_ended_before(in_progress, block, buffer_size);
    for (const format_desc_t *f : footer_ended)
        if (d == f)
            return in_progress->expected_size != 0 && in_progress->expected_size <= in_progress->size;
    return false;
}

// The file in progress as a text starting in this block sees it: none once it ended.
static const carved_file_t *txt_inside(const carved_file_t *in_progress, const uint8_t *block, uint32_t buffer_size)
{
    static const carved_file_t no_file = {};
    return txt_after_ended_file(in_progress, block, buffer_size) ? &no_file : in_progress;
}

int header_check_txt(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file)
{
    return txt_check_content(buffer, buffer_size, detection, txt_inside(in_progress, buffer, buffer_size), new_file);
}

int header_check_txt_bom(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                         const carved_file_t *in_progress, carved_file_t *new_file)
{
    if (buffer_size < 4)
        return 0;
    const carved_file_t *inside = txt_inside(in_progress, buffer, buffer_size);
    // The content check reads the text after the mark, as UTF-8.
    const bool utf8 = bytes_at(buffer, buffer_size, 0, txt_bom_utf8, sizeof(txt_bom_utf8));
    const bool big_endian = !utf8 && buffer[0] == 0xFE;
    const uint8_t *text = buffer + 3;
    uint32_t length = buffer_size - 3;
    if (!utf8) {
        const uint32_t look = buffer_size < TXT_LOOK_MAX ? buffer_size : TXT_LOOK_MAX;
        length = static_cast<uint32_t>(utf16_to_utf8(txt_utf16_view, buffer + 2, look - 2, big_endian));
        text = txt_utf16_view;
    }
    if (txt_check_content(text, length, detection, inside, new_file) == 0)
        return 0;
    // A mail message's length counts its bytes from the first: none has a mark.
    if (strcmp(new_file->extension, "emlx") == 0)
        return 0;
    if (!utf8)
        new_file->block_check = big_endian ? block_check_txt_utf16be : block_check_txt_utf16le;
    return 1;
}

int block_check_emlx(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    // The message ends at the expected size; its property list follows within 2 KiB.
    const uint64_t blocksize = buffer_size / 2;
    const uint64_t message_end = file->expected_size;
    const uint64_t window_start = file->size >= blocksize ? file->size - blocksize : 0;
    const uint64_t window_end = file->size + blocksize;
    const uint64_t last_start = message_end + 2048 - 8; // the tag wholly inside the 2 KiB
    if (window_end < message_end + 8 + 2)
        return DC_CONTINUE;
    // Tags with their line end in view: two bytes after the tag.
    const uint64_t lo = message_end > window_start ? message_end : window_start;
    const uint64_t hi = window_end - 10 < last_start ? window_end - 10 : last_start;
    if (lo <= hi) {
        const uint64_t base = file->size - blocksize; // file offset of window index 0 (mod 2^64)
        const uint8_t *from = buffer + (lo - base);
        const uint8_t *tag = txt_memmem(from, hi - lo + 8, reinterpret_cast<const uint8_t *>("</plist>"), 8, hi - lo);
        if (tag != nullptr) {
            const uint64_t end = static_cast<uint64_t>(tag - buffer) + 8;
            file->expected_size = base + end + txt_line_end_length(buffer, buffer_size, end);
            return DC_STOP;
        }
    }
    if (window_end - 10 >= last_start)
        return DC_STOP; // no property list: the message alone
    return DC_CONTINUE;
}

void final_check_emlx(carved_file_t *file)
{
    // The message's length, read again from the first line of the written file.
    uint8_t head[11] = {};
    const int64_t got = file_read_at(file->handle, 0, head, sizeof(head));
    uint64_t length = 0;
    uint32_t digits = 0;
    while (static_cast<int64_t>(digits) < got && digits < 10 && is_digit(head[digits]))
        length = length * 10 + (head[digits++] - '0');
    const uint64_t message_end = digits != 0 ? length + digits + 1 : file->expected_size;
    if (file->size < message_end) {
        file->size = 0;
        return;
    }
    if (file->size > message_end + 2048)
        file->size = message_end + 2048;
    static const uint8_t footer[] = {'<', '/', 'p', 'l', 'i', 's', 't', '>', '\n'};
    truncate_at_last_footer(file, footer, sizeof(footer), 0);
}

void register_signatures_txt(format_stat_t *stat)
{
    for (int v = 0; v < 256; v++)
        if (is_text_char(v))
            register_signature(0, &txt_byte_values.v[v], 1, header_check_txt, stat);
    for (uint8_t lead : txt_lead_starts)
        register_signature(0, &txt_byte_values.v[lead], 1, header_check_txt, stat);
    register_signature(0, txt_bom_utf8, sizeof(txt_bom_utf8), header_check_txt_bom, stat);
    register_signature(0, txt_bom_utf16le, sizeof(txt_bom_utf16le), header_check_txt_bom, stat);
    register_signature(0, txt_bom_utf16be, sizeof(txt_bom_utf16be), header_check_txt_bom, stat);
}

const format_desc_t format_txt = {
    "txt",
    "Other text files: txt,html,asp,bat,C,jsp,perl,php,py/emlx... scripts",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_txt};

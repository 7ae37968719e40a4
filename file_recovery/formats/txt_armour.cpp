// Armoured texts: base64 between "-----BEGIN <label>-----" and "-----END <label>-----"
// lines (OpenPGP keys and messages, PEM certificates and keys, one block or many, each
// block perhaps after comment lines). Their letters are a code's, evenly spread, so the
// content check's statistics would refuse them; their marker lines and base64 lines say
// they are text. Such a text ends after its last END line.
#include "file_recovery/formats/txt.h"

#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_read.h"

#include <cstring>

namespace {

// A label ("PGP PUBLIC KEY BLOCK", "CERTIFICATE", ...) is short.
#define ARMOUR_LABEL_MAX 64u
// Base64 lines are 64 characters in OpenPGP and PEM; 76 in MIME.
#define ARMOUR_LINE_MAX 76u

const char armour_begin[] = "-----BEGIN ";
const char armour_end[] = "-----END ";
const char armour_dashes[] = "-----";

bool ascii_alnum(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c);
}

bool base64_char(uint8_t c)
{
    return ascii_alnum(c) || c == '+' || c == '/' || c == '=';
}

// A marker line (its line end not counted): the opening, a label of printable
// characters that is neither empty nor too long, five dashes.
bool armour_marker_line(const uint8_t *line, size_t n, const char *opening)
{
    const size_t open = strlen(opening), dashes = strlen(armour_dashes);
    if (n < open + 1 + dashes || n > open + ARMOUR_LABEL_MAX + dashes || memcmp(line, opening, open) != 0 ||
        memcmp(line + n - dashes, armour_dashes, dashes) != 0)
        return false;
    for (size_t i = open; i < n; i++)
        if (!format_printable(line[i]))
            return false;
    return true;
}

bool armour_base64_line(const uint8_t *line, size_t n)
{
    if (n == 0 || n > ARMOUR_LINE_MAX)
        return false;
    for (size_t i = 0; i < n; i++)
        if (!base64_char(line[i]))
            return false;
    return true;
}

// An armour header ("Version: ...", "Comment: ...", "Proc-Type: ..."): a name of
// letters, digits and dashes, ": ", printable text.
bool armour_header_line(const uint8_t *line, size_t n)
{
    size_t i = 0;
    while (i < n && (ascii_alnum(line[i]) || line[i] == '-'))
        i++;
    if (i == 0 || i + 2 > n || line[i] != ':' || line[i + 1] != ' ')
        return false;
    for (; i < n; i++)
        if (!format_printable(line[i]))
            return false;
    return true;
}

// The length of the END line whose "-----END " starts at p (n bytes in view), counted
// with its line end; 0 when it is none, -1 when the view ends before it does. The
// line ends at the first byte that is not printable: a line end, or what follows a
// text that has none.
int64_t armour_end_line(const uint8_t *p, uint64_t n)
{
    uint64_t i = 0;
    while (i < n && format_printable(p[i]) && i <= strlen(armour_end) + ARMOUR_LABEL_MAX + strlen(armour_dashes))
        i++;
    if (i == n)
        return -1;
    if (!armour_marker_line(p, i, armour_end))
        return 0;
    const uint32_t line_end = txt_line_end_length(p, n, i);
    // A carriage return last in view may have its line feed after it.
    if (line_end == 1 && p[i] == '\r' && i + 1 == n)
        return -1;
    return static_cast<int64_t>(i + line_end);
}

struct armour_state_t {
    uint64_t end; // file offset after the last END line seen, 0 none
};

} // namespace

bool txt_armoured(const uint8_t *text, size_t n)
{
    // Most texts are told apart at their first byte: the opening, or a comment or blank
    // line before it (a certificate bundle names each certificate in "# Issuer:" lines).
    if (n < strlen(armour_begin) || (text[0] != '-' && text[0] != '#' && text[0] != '\n' && text[0] != '\r'))
        return false;
    enum { LEAD, HEADERS, BODY, AFTER } part = LEAD;
    uint32_t base64_lines = 0;
    for (size_t at = 0; at < n;) {
        const uint8_t *lf = static_cast<const uint8_t *>(memchr(text + at, '\n', n - at));
        if (lf == nullptr)
            break; // the last line is cut by the view: not judged
        size_t len = static_cast<size_t>(lf - (text + at));
        const uint8_t *line = text + at;
        at += len + 1;
        if (len > 0 && line[len - 1] == '\r')
            len--;
        if (part == LEAD) {
            if (len == 0 || line[0] == '#')
                continue;
            if (!armour_marker_line(line, len, armour_begin))
                return false;
            part = HEADERS;
            continue;
        }
        if (part == AFTER)
            break; // the first block is whole; what follows it is the next one's or plain text
        if (armour_marker_line(line, len, armour_end)) {
            if (base64_lines == 0)
                return false;
            part = AFTER;
        } else if (armour_base64_line(line, len)) {
            base64_lines++;
            part = BODY;
        } else if (part != HEADERS || (len != 0 && !armour_header_line(line, len))) {
            return false;
        }
    }
    // Enough base64 to tell: a whole block, or two full lines of one that goes on.
    return part == AFTER || base64_lines >= 2;
}

int block_check_txt_armour(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const uint32_t blocksize = buffer_size / 2;
    bool nul = false;
    const uint32_t run = txt_block_run(buffer, blocksize, file->size, 0, &nul);
    // END lines in the file's text in view: the previous block (all text, or the file
    // would have stopped) and the run of this one. Each may be seen twice; the last
    // one counts.
    const block_window_t w = block_window(buffer, buffer_size, file);
    const uint8_t *bytes = nullptr;
    uint64_t first = 0, length = 0;
    w.file_bytes(&bytes, &first, &length);
    const uint64_t text = file->size + run - first; // bytes of text from bytes[0]
    armour_state_t *a = carved_file_state<armour_state_t>(file);
    const size_t end_length = strlen(armour_end);
    // A marker at bytes[0] past the file's start was judged in the window before,
    // which held the byte before it.
    for (uint64_t k = 1; k + end_length <= text;) {
        const uint8_t *p = txt_memmem(bytes + k, text - k, reinterpret_cast<const uint8_t *>(armour_end), end_length,
                                      text - k - end_length);
        if (p == nullptr)
            break;
        k = static_cast<uint64_t>(p - bytes);
        const int64_t line = bytes[k - 1] == '\n' || bytes[k - 1] == '\r' ? armour_end_line(p, length - k) : 0;
        if (line > 0 && k + static_cast<uint64_t>(line) <= text && first + k + static_cast<uint64_t>(line) > a->end)
            a->end = first + k + static_cast<uint64_t>(line);
        k++;
    }
    const int r = txt_block_end(file, blocksize, run, 0, nul);
    if (r == DC_STOP && a->end != 0)
        file->expected_size = a->end;
    return r;
}

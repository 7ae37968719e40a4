// Flow cytometry data (FCS 3.0): the header gives the segments' offsets, or, for
// segments past its 8-digit fields, keywords of the text segment do; the file ends
// with an 8-byte checksum after its last segment.
#include "file_recovery/formats/science.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <cstring>

static const uint8_t fcs_magic[] = {'F', 'C', 'S', '3', '.', '0'};

uint64_t fcs_field(const uint8_t *p)
{
    uint64_t v = 0;
    bool digits = false;
    for (int i = 0; i < 8; i++) {
        if (is_digit(p[i])) {
            v = v * 10 + (p[i] - '0');
            digits = true;
        } else if (p[i] != ' ' || digits) {
            return 0;
        }
    }
    return v;
}

// The decimal value of a text keyword: leading spaces, then digits up to the next
// delimiter. False when there are no digits, anything else comes first, the value
// overflows or the buffer ends before the delimiter.
static bool fcs_keyword_value(const uint8_t *buffer, uint64_t size, uint64_t at, uint8_t delimiter, uint64_t *value)
{
    while (at < size && buffer[at] == ' ')
        at++;
    uint64_t v = 0;
    bool digits = false;
    for (; at < size && buffer[at] != delimiter; at++) {
        if (!is_digit(buffer[at]))
            return false;
        const uint64_t d = buffer[at] - '0';
        if (v > (UINT64_MAX - d) / 10)
            return false;
        v = v * 10 + d;
        digits = true;
    }
    if (at >= size || !digits)
        return false;
    *value = v;
    return true;
}

struct fcs_keyword_t {
    const char *name;
    uint64_t *value;
};

// Scans the text segment (as far as the buffer holds it) for the segment-end keywords,
// each standing between two delimiters.
static void fcs_text_keywords(const uint8_t *buffer, uint64_t size, uint64_t text_begin, uint64_t text_end,
                              const fcs_keyword_t *keywords, int count)
{
    if (text_begin >= size)
        return;
    const uint8_t d = buffer[text_begin];
    const uint64_t end = text_end < size ? text_end : size;
    for (uint64_t i = text_begin; i < end; i++) {
        if (buffer[i] != d)
            continue;
        for (int k = 0; k < count; k++) {
            const uint64_t n = strlen(keywords[k].name);
            if (bytes_at(buffer, size, i + 1, keywords[k].name, n) && in_bounds(size, i + 1 + n, 1) &&
                buffer[i + 1 + n] == d) {
                uint64_t v = 0;
                if (fcs_keyword_value(buffer, size, i + 2 + n, d, &v))
                    *keywords[k].value = v;
            }
        }
    }
}

int header_check_fcs(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 10, 48))
        return 0;
    const uint64_t text_begin = fcs_field(buffer + 10);
    const uint64_t text_end = fcs_field(buffer + 18);
    const uint64_t data_begin = fcs_field(buffer + 26);
    uint64_t data_end = fcs_field(buffer + 34);
    const uint64_t analysis_begin = fcs_field(buffer + 42);
    uint64_t analysis_end = fcs_field(buffer + 50);
    if (text_end < text_begin || data_end < data_begin || analysis_end < analysis_begin)
        return 0;
    uint64_t stext_end = 0;
    if ((data_end == 0 || analysis_end == 0) && text_end != 0) {
        uint64_t data_kw = 0;
        uint64_t analysis_kw = 0;
        const fcs_keyword_t keywords[] = {
            {"$ENDDATA", &data_kw}, {"$ENDSTEXT", &stext_end}, {"$ENDANALYSIS", &analysis_kw}};
        fcs_text_keywords(buffer, buffer_size, text_begin, text_end, keywords, 3);
        if (data_end == 0)
            data_end = data_kw;
        if (analysis_end == 0)
            analysis_end = analysis_kw;
    }
    // Past the last segment's last byte comes the 8-byte checksum. The text segment
    // counts too, so a file whose other segments are unknown is not sized below it.
    uint64_t last = text_end;
    for (uint64_t e : {data_end, analysis_end, stext_end})
        if (e > last)
            last = e;
    const uint64_t size = last > UINT64_MAX - 9 ? UINT64_MAX : last + 9;
    format_accept_sized(new_file, "fcs", &format_fcs, size);
    new_file->min_size = 58;
    return 1;
}

void register_signatures_fcs(format_stat_t *stat)
{
    register_signature(0, fcs_magic, sizeof(fcs_magic), header_check_fcs, stat);
}

const format_desc_t format_fcs = {
    "fcs",
    "Flow Cytometry Standard 3.0",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_fcs};

// What counts as text, UTF-8 into 8-bit text, runs of text, and the block checks that
// follow a text file to its end.
#include "file_recovery/formats/txt.h"

#include "file_recovery/formats/format_read.h"

#include <cstring>

namespace {

struct byte_table {
    bool v[256];
};

constexpr byte_table make_text_set()
{
    byte_table t{};
    const struct {
        int from, to;
    } ranges[] = {
        {0x08, 0x0A}, {0x0D, 0x0D}, {0x20, 0x7E}, {0x80, 0x80}, {0x82, 0x8D}, {0x92, 0x99}, {0x9C, 0x9C},
        {0xA0, 0xA3}, {0xA7, 0xA9}, {0xAB, 0xAB}, {0xAE, 0xAE}, {0xB0, 0xB0}, {0xB4, 0xB4}, {0xB7, 0xB7},
        {0xBB, 0xBB}, {0xC0, 0xC0}, {0xC7, 0xC7}, {0xC9, 0xC9}, {0xD6, 0xD7}, {0xD9, 0xD9}, {0xDF, 0xE4},
        {0xE6, 0xEB}, {0xED, 0xEF}, {0xF4, 0xF4}, {0xF6, 0xF6}, {0xF8, 0xFC},
    };
    for (const auto &r : ranges)
        for (int c = r.from; c <= r.to; c++)
            t.v[c] = true;
    return t;
}

constexpr byte_table text_set = make_text_set();

// Bytes that end a run whatever follows them.
constexpr bool run_breaker(uint8_t b)
{
    return b == 0x00 || b == 0xC0 || b == 0xC1 || b == 0xF7 || b == 0xFD || b == 0xFE || b == 0xFF;
}

inline bool continuation(uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

enum seq_t { SEQ_NONE, SEQ_TEXT, SEQ_PARTIAL, SEQ_BAD };

// The UTF-8 sequence led by p[0] (0xC2..0xF4), looking at no more than avail bytes.
// SEQ_TEXT: well-formed, *len bytes; SEQ_PARTIAL: well-formed as far as avail goes;
// SEQ_BAD: continuation bytes that make an ill-formed sequence; SEQ_NONE: the lead is
// not followed by continuation bytes (an 8-bit character).
inline seq_t utf8_sequence(const uint8_t *p, size_t avail, size_t *len)
{
    const uint8_t lead = p[0];
    size_t need;
    uint8_t lo = 0x80, hi = 0xBF; // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
        if (lead == 0xC2)
            lo = 0xA0; // U+0080..U+009F are C1 controls
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0)
            lo = 0xA0; // overlong below
        else if (lead == 0xED)
            hi = 0x9F; // surrogates above
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0)
            lo = 0x90;
        else if (lead == 0xF4)
            hi = 0x8F; // beyond U+10FFFF above
    } else {
        return SEQ_NONE;
    }
    const size_t have = avail < need ? avail : need;
    for (size_t k = 1; k < have; k++)
        if (!continuation(p[k]))
            return SEQ_NONE;
    // An overlong form, a surrogate, a code point past U+10FFFF or a C1 control.
    if (have >= 2 && (p[1] < lo || p[1] > hi))
        return SEQ_BAD;
    if (have < need)
        return SEQ_PARTIAL;
    *len = need;
    return SEQ_TEXT;
}

// The run: single text bytes and well-formed sequences; a sequence cut off at the
// end counts as text.
// True when the 16 bytes are all text of one byte: printable ASCII, tab, line ends and
// backspace. That is most of a text, so runs of text are followed 16 bytes at a time.
typedef signed char txt_v16 __attribute__((vector_size(16)));
inline bool ascii_text16(const uint8_t *p)
{
    txt_v16 v;
    memcpy(&v, p, 16);
    // Signed: 0x80 and above are negative.
    const txt_v16 ok = ((v > 0x1F) & (v != 0x7F)) | (v == '\n') | (v == '\r') | (v == '\t') | (v == 0x08);
    uint64_t half[2];
    memcpy(half, &ok, 16);
    return (half[0] & half[1]) == ~0ull;
}

size_t text_run(const uint8_t *p, size_t n, bool *ended_by_nul)
{
    size_t i = 0;
    while (i < n) {
        if (i + 16 <= n && ascii_text16(p + i)) {
            i += 16;
            continue;
        }
        const uint8_t b = p[i];
        if (b < 0x80) {
            if (!text_set.v[b])
                break;
            i++;
            continue;
        }
        if (run_breaker(b))
            break;
        size_t len = 0;
        const seq_t s = utf8_sequence(p + i, n - i, &len);
        if (s == SEQ_TEXT) {
            i += len;
        } else if (s == SEQ_PARTIAL) {
            i = n;
        } else if (s == SEQ_NONE && text_set.v[b]) {
            i++;
        } else {
            break;
        }
    }
    if (ended_by_nul != nullptr)
        *ended_by_nul = i < n && p[i] == 0;
    return i;
}

inline uint8_t ascii_lower(uint8_t c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 0x20) : c;
}

// The 8-bit character of a three-byte sequence (E2 xx yy), 0 when it has none.
uint8_t map_three(uint8_t a, uint8_t b, uint8_t c)
{
    if (a != 0xE2)
        return 0;
    if (b == 0x80) {
        switch (c) {
        case 0x93: return 0x96;
        case 0x94: return 0x97;
        case 0x98: return 0x91;
        case 0x99: return 0x27;
        case 0x9A: return 0x82;
        case 0x9C: return 0x93;
        case 0x9D: return 0x94;
        case 0x9E: return 0x84;
        case 0xA0: return 0x86;
        case 0xA1: return 0x87;
        case 0xA2: return 0x95;
        case 0xA6: return 0x85;
        case 0xB0: return 0x89;
        case 0xB9: return 0x8B;
        case 0xBA: return 0x9B;
        default: return 0;
        }
    }
    if (b == 0x82 && c == 0xAC)
        return 0x80;
    if (b == 0x84 && c == 0xA2)
        return 0x99;
    return 0;
}

uint8_t map_two(uint8_t a, uint8_t b)
{
    switch (a) {
    case 0xC2:
        return b == 0xA0 ? 0x20 : static_cast<uint8_t>((b & 0x3F) | 0x80);
    case 0xC3:
        return b == 0xB3 ? 0xA2 : static_cast<uint8_t>(b | 0xC0);
    case 0xC5:
        switch (b) {
        case 0x92: return 0x8C;
        case 0x93: return 0x9C;
        case 0xA0: return 0x8A;
        case 0xA1: return 0x9A;
        case 0xB8: return 0x8F;
        case 0xBD: return 0x8E;
        case 0xBE: return 0x9E;
        default: return 0;
        }
    case 0xC6:
        return b == 0x92 ? 0x83 : 0;
    case 0xCB:
        return b == 0x86 ? 0x88 : b == 0x9C ? 0x98 : 0;
    default:
        return 0;
    }
}

inline uint32_t utf16_unit(const uint8_t *p, bool big_endian)
{
    return big_endian ? uint32_t{p[0]} << 8 | p[1] : uint32_t{p[1]} << 8 | p[0];
}

inline bool high_surrogate(uint32_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

inline bool low_surrogate(uint32_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// A UTF-16 unit that is text by itself: the text set below 128, and from U+00A0 up
// all but surrogates and the two non-characters at the top.
inline bool utf16_text_unit(uint32_t u)
{
    if (u < 0x80)
        return text_set.v[u];
    return u >= 0xA0 && u != 0xFFFE && u != 0xFFFF && !high_surrogate(u) && !low_surrogate(u);
}

// The run of UTF-16 text in the new block of a window: where a pair begun in the
// previous block of the file ends in this one, the run starts after it; a pair cut
// off at the block's end counts as text.
uint32_t txt_utf16_block_run(const uint8_t *buffer, uint32_t blocksize, uint64_t file_size, bool big_endian,
                             bool *ended_by_nul)
{
    const uint8_t *block = buffer + blocksize;
    uint32_t i = 0;
    if (file_size > 0 && blocksize >= 2 && low_surrogate(utf16_unit(block, big_endian)) &&
        high_surrogate(utf16_unit(block - 2, big_endian)))
        i = 2;
    *ended_by_nul = false;
    while (i + 2 <= blocksize) {
        const uint32_t u = utf16_unit(block + i, big_endian);
        if (utf16_text_unit(u)) {
            i += 2;
            continue;
        }
        if (high_surrogate(u)) {
            if (i + 4 > blocksize)
                return blocksize;
            if (low_surrogate(utf16_unit(block + i + 2, big_endian))) {
                i += 4;
                continue;
            }
        }
        *ended_by_nul = u == 0;
        break;
    }
    return i;
}

int block_check_utf16(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file, bool big_endian)
{
    const uint32_t blocksize = buffer_size / 2;
    bool nul = false;
    const uint32_t run = txt_utf16_block_run(buffer, blocksize, file->size, big_endian, &nul);
    // The byte-order mark at the file's start is no evidence of text.
    return txt_block_end(file, blocksize, run, file->size == 0 ? 2 : 0, nul);
}

} // namespace

bool is_text_char(int value)
{
    return value >= 0 && value <= 255 && text_set.v[value];
}

size_t utf8_to_8bit(uint8_t *output, const uint8_t *input, size_t length)
{
    size_t in = 0, out = 0;
    while (in < length) {
        const uint8_t b = input[in];
        uint8_t c;
        size_t unit = 1;
        if (b == 0) {
            break;
        } else if (b < 0x80) {
            c = ascii_lower(b);
        } else if (b >= 0xE0 && b <= 0xEF && in + 2 < length && continuation(input[in + 1]) &&
                   continuation(input[in + 2])) {
            c = map_three(b, input[in + 1], input[in + 2]);
            unit = 3;
        } else if (b >= 0xC0 && b <= 0xDF && in + 1 < length && continuation(input[in + 1])) {
            c = map_two(b, input[in + 1]);
            unit = 2;
        } else {
            c = b;
        }
        if (c == 0 || !text_set.v[c])
            break;
        output[out++] = c;
        in += unit;
    }
    output[out] = 0;
    return in;
}

size_t utf16_to_utf8(uint8_t *output, const uint8_t *input, size_t length, bool big_endian)
{
    size_t out = 0;
    for (size_t in = 0; in + 2 <= length;) {
        uint32_t c = utf16_unit(input + in, big_endian);
        size_t unit = 2;
        if (c == 0 || c == 0xFFFE || c == 0xFFFF || low_surrogate(c))
            break;
        if (high_surrogate(c)) {
            if (in + 4 > length || !low_surrogate(utf16_unit(input + in + 2, big_endian)))
                break;
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16_unit(input + in + 2, big_endian) - 0xDC00);
            unit = 4;
        }
        if (c < 0x80) {
            output[out++] = static_cast<uint8_t>(c);
        } else if (c < 0x800) {
            output[out++] = static_cast<uint8_t>(0xC0 | c >> 6);
            output[out++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            output[out++] = static_cast<uint8_t>(0xE0 | c >> 12);
            output[out++] = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
            output[out++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        } else {
            output[out++] = static_cast<uint8_t>(0xF0 | c >> 18);
            output[out++] = static_cast<uint8_t>(0x80 | (c >> 12 & 0x3F));
            output[out++] = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
            output[out++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        }
        in += unit;
    }
    return out;
}

size_t utf8_valid_length(const uint8_t *data, size_t length)
{
    return text_run(data, length, nullptr);
}

const uint8_t *txt_memmem(const uint8_t *data, size_t length, const uint8_t *needle, size_t needle_length,
                          size_t last_start)
{
    if (needle_length == 0 || needle_length > length)
        return nullptr;
    size_t span = length - needle_length + 1; // starts that fit
    if (last_start < span - 1)
        span = last_start + 1;
    const uint8_t *p = data;
    const uint8_t *const stop = data + span;
    while (p < stop) {
        p = static_cast<const uint8_t *>(memchr(p, needle[0], static_cast<size_t>(stop - p)));
        if (p == nullptr)
            return nullptr;
        if (memcmp(p, needle, needle_length) == 0)
            return p;
        p++;
    }
    return nullptr;
}

uint32_t txt_block_run(const uint8_t *buffer, uint32_t blocksize, uint64_t file_size, uint32_t skip,
                       bool *ended_by_nul)
{
    const uint8_t *block = buffer + blocksize;
    uint32_t start = skip < blocksize ? skip : blocksize;
    // A sequence begun at the end of the previous block of the file: its tail bytes
    // are text, and the run goes on after them.
    if (start == 0 && file_size > 0 && blocksize > 0 && continuation(block[0])) {
        for (uint32_t back = 1; back <= 3 && back <= blocksize; back++) {
            const uint8_t *lead = block - back;
            if (continuation(*lead))
                continue;
            size_t len = 0;
            if (*lead >= 0xC2 && utf8_sequence(lead, back + blocksize, &len) == SEQ_TEXT && len > back)
                start = static_cast<uint32_t>(len - back);
            break;
        }
    }
    return start + static_cast<uint32_t>(text_run(block + start, blocksize - start, ended_by_nul));
}

int txt_block_end(carved_file_t *file, uint32_t blocksize, uint32_t run, uint32_t skip, bool ended_by_nul)
{
    if (run >= blocksize) {
        file->expected_size = file->size + blocksize;
        return DC_CONTINUE;
    }
    // A few text bytes before other data are no evidence that the text goes on there;
    // before a NUL (the slack after a file) they are its last bytes.
    const uint32_t counted = run > skip ? run - skip : 0;
    if (counted > 9 || (ended_by_nul && counted > 0))
        file->expected_size = file->size + run;
    return DC_STOP;
}

uint32_t txt_line_end_length(const uint8_t *data, uint64_t size, uint64_t at)
{
    if (at >= size)
        return 0;
    if (data[at] == '\n')
        return 1;
    if (data[at] == '\r')
        return at + 1 < size && data[at + 1] == '\n' ? 2 : 1;
    return 0;
}

uint64_t txt_marker_first(uint32_t blocksize, uint64_t file_size, uint32_t marker_length)
{
    // The previous window left markers that start up to marker_length + 1 bytes
    // before the new block; none starts before the file.
    uint64_t back = marker_length + 1ull;
    if (back > file_size)
        back = file_size;
    if (back > blocksize)
        back = blocksize;
    return blocksize - back;
}

bool txt_marker_handled(uint32_t blocksize, uint64_t file_size, uint64_t k, uint32_t marker_length)
{
    return k >= txt_marker_first(blocksize, file_size, marker_length) && k + marker_length + 2 <= 2ull * blocksize;
}

int64_t txt_block_find_marker(const uint8_t *buffer, uint32_t blocksize, uint64_t file_size, const char *marker,
                              uint32_t marker_length, bool ignore_case)
{
    const uint64_t window = 2ull * blocksize;
    if (window < marker_length + 2ull)
        return -1;
    const uint64_t last = window - marker_length - 2;
    const uint8_t m0 = static_cast<uint8_t>(marker[0]);
    for (uint64_t k = txt_marker_first(blocksize, file_size, marker_length); k <= last; k++) {
        const uint8_t *p = static_cast<const uint8_t *>(memchr(buffer + k, m0, last - k + 1));
        if (p == nullptr)
            return -1;
        k = static_cast<uint64_t>(p - buffer);
        bool match = true;
        for (uint32_t j = 1; j < marker_length && match; j++) {
            uint8_t c = p[j];
            if (ignore_case)
                c = ascii_lower(c);
            match = c == static_cast<uint8_t>(marker[j]);
        }
        if (match)
            return static_cast<int64_t>(k);
    }
    return -1;
}

int block_check_txt(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const uint32_t blocksize = buffer_size / 2;
    bool nul = false;
    const uint32_t run = txt_block_run(buffer, blocksize, file->size, 0, &nul);
    return txt_block_end(file, blocksize, run, 0, nul);
}

int block_check_html(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const uint32_t blocksize = buffer_size / 2;
    // "</html>" in any case: the search compares lower-cased bytes after the '<'.
    const int64_t k = txt_block_find_marker(buffer, blocksize, file->size, "</html>", 7, true);
    if (k >= 0) {
        const uint64_t end = static_cast<uint64_t>(k) + 7;
        file->expected_size = file->size - blocksize + end + txt_line_end_length(buffer, buffer_size, end);
        return DC_STOP;
    }
    return block_check_txt(buffer, buffer_size, file);
}

int block_check_txt_utf16le(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return block_check_utf16(buffer, buffer_size, file, false);
}

int block_check_txt_utf16be(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return block_check_utf16(buffer, buffer_size, file, true);
}

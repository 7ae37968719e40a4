// RTF documents end at the brace that closes their outer group (and the line end after
// it). The groups are counted through the whole document, passing over escaped braces
// and the binary data of "\binN" control words; bytes that are not text end it as
// they end any text.
#include "file_recovery/formats/txt.h"

#include "file_recovery/formats/format_read.h"

#include <cstring>

namespace {

enum rtf_mode_t : uint8_t {
    RTF_TEXT,   // plain text, braces and backslashes
    RTF_ESCAPE, // after a backslash
    RTF_WORD,   // the letters of a control word
    RTF_PARAM,  // its number
    RTF_BINARY, // the data of "\binN"
    RTF_ENDED,  // the outer group closed at the window's end: its line end is next
};

struct rtf_state_t {
    uint64_t depth;  // groups open
    uint64_t param;  // the control word's number so far
    uint64_t binary; // bytes of binary data still to pass
    uint64_t end;    // just past the closing brace, once seen
    uint8_t mode;
    uint8_t word_length; // letters of the control word (counted up to 255)
    char word[3];        // its first letters
};

// A "\binN" number no file reaches, so that a larger one cannot overflow.
#define RTF_PARAM_CAP (1ull << 48)

bool rtf_letter(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool rtf_step(rtf_state_t *st, uint8_t c);

// The byte after a control word ends it; a space is part of the word.
bool rtf_word_end(rtf_state_t *st, uint8_t c)
{
    const bool bin = st->word_length == 3 && memcmp(st->word, "bin", 3) == 0 && st->param > 0;
    st->mode = RTF_TEXT;
    if (bin) {
        st->binary = st->param;
        st->mode = RTF_BINARY;
        // Without the space the data begins with this byte.
        if (c != ' ' && --st->binary == 0)
            st->mode = RTF_TEXT;
        return false;
    }
    return c == ' ' ? false : rtf_step(st, c);
}

// Reads one byte; true when it closes the outer group.
bool rtf_step(rtf_state_t *st, uint8_t c)
{
    switch (st->mode) {
    case RTF_ESCAPE:
        if (rtf_letter(c)) {
            st->mode = RTF_WORD;
            st->word[0] = static_cast<char>(c);
            st->word_length = 1;
            st->param = 0;
        } else {
            st->mode = RTF_TEXT; // an escaped symbol: a brace, a backslash, ...
        }
        return false;
    case RTF_WORD:
        if (rtf_letter(c)) {
            if (st->word_length < sizeof(st->word))
                st->word[st->word_length] = static_cast<char>(c);
            if (st->word_length < 255)
                st->word_length++;
            return false;
        }
        if (is_digit(c) || c == '-') {
            st->mode = RTF_PARAM;
            st->param = c == '-' ? 0 : c - '0';
            return false;
        }
        return rtf_word_end(st, c);
    case RTF_PARAM:
        if (is_digit(c)) {
            st->param = st->param < RTF_PARAM_CAP ? st->param * 10 + (c - '0') : st->param;
            return false;
        }
        return rtf_word_end(st, c);
    default:
        if (c == '\\')
            st->mode = RTF_ESCAPE;
        else if (c == '{')
            st->depth++;
        else if (c == '}' && st->depth > 0)
            return --st->depth == 0;
        return false;
    }
}

} // namespace

int block_check_rtf(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const uint32_t blocksize = buffer_size / 2;
    const uint64_t window_start = file->size - blocksize; // file offset of window index 0 (mod 2^64)
    rtf_state_t *st = carved_file_state<rtf_state_t>(file);
    if (st->mode == RTF_ENDED) {
        file->expected_size = st->end + txt_line_end_length(buffer, buffer_size, st->end - window_start);
        return DC_STOP;
    }
    const uint8_t *block = buffer + blocksize;
    for (uint32_t i = 0; i < blocksize; i++) {
        const uint8_t c = block[i];
        if (st->mode == RTF_BINARY) {
            if (--st->binary == 0)
                st->mode = RTF_TEXT;
            continue;
        }
        if (c < 0x80 && !is_text_char(c))
            return txt_block_end(file, blocksize, i, 0, c == 0);
        if (!rtf_step(st, c))
            continue;
        st->end = file->size + i + 1;
        file->expected_size = st->end;
        // The line end after the brace, once both of its possible bytes are in view.
        const uint64_t after = uint64_t{blocksize} + i + 1;
        if (after + 2 > buffer_size) {
            st->mode = RTF_ENDED;
            return DC_CONTINUE;
        }
        file->expected_size += txt_line_end_length(buffer, buffer_size, after);
        return DC_STOP;
    }
    file->expected_size = file->size + blocksize;
    return DC_CONTINUE;
}

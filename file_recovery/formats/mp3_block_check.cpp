// Following an MPEG audio stream block by block: zero padding after its ID3v2 tag, then
// frame after frame and the tags that may follow the last frame. The record's expected
// size is the cursor, so a stream that stops ends exactly after its last frame or tag.
#include "file_recovery/formats/mp3.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_read.h"

#include <cstring>

// How far after "LYRICSBEGIN" a Lyrics3 tag's end mark is looked for: "LYRICS200"
// (version 2) starts within the first span, "LYRICSEND" (version 1) within the second.
#define MP3_LYRICS200_SPAN 4096u
#define MP3_LYRICSEND_SPAN 5100u
#define MP3_LYRICS_MARK 9u

// The record check of the tag's hold: after the tag (and zero padding, as far as the
// window shows it) an MPEG audio frame starts.
static bool mp3_frame_after_tag(const uint8_t *previous, const uint8_t *block, uint32_t blocksize,
                                const carved_file_t *file)
{
    const block_window_t w = block_window(walk_trial_window(previous, block, blocksize), 2 * blocksize, file);
    uint64_t c = file->inside_end;
    while (w.holds(c, 1) && *w.at(c) == 0)
        c++;
    if (!w.holds(c, 3))
        return false;
    const uint8_t *p = w.at(c);
    return p[0] == 0xFF && p[1] > 0xDF && mp3_frame_length(p[1], p[2]) > 2;
}

int block_check_mp3_id3(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const block_window_t w = block_window(buffer, buffer_size, file);
    uint64_t &c = file->expected_size;
    // The tag's frames (a cover picture, say) lie before the end its header gives: they
    // are the file's, and start nothing.
    if (c > w.end())
        walk_holds_to(file, c, mp3_frame_after_tag);
    else
        walk_holds_nothing(file);
    if (w.before(c))
        return DC_CONTINUE;
    while (w.holds(c, 2)) {
        if (*w.at(c) != 0) {
            file->block_check = block_check_mp3;
            file->final_check = final_check_expected_size;
            return block_check_mp3(buffer, buffer_size, file);
        }
        c++;
    }
    return DC_CONTINUE;
}

// Offset from the first byte of a mark that starts at offsets [0, span) after file
// offset c and lies wholly in the window; false when there is none (yet).
static bool mp3_lyrics_find(const block_window_t &w, uint64_t c, uint64_t span, const char *mark, uint64_t *offset)
{
    uint64_t from = 0;
    if (w.before(c))
        from = w.file_size - w.half - c;
    for (uint64_t o = from; o < span && w.holds(c + o, MP3_LYRICS_MARK); o++) {
        if (memcmp(w.at(c + o), mark, MP3_LYRICS_MARK) == 0) {
            *offset = o;
            return true;
        }
    }
    return false;
}

int block_check_mp3_lyrics(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const block_window_t w = block_window(buffer, buffer_size, file);
    uint64_t &c = file->expected_size;
    uint64_t o = 0;
    if (mp3_lyrics_find(w, c, MP3_LYRICS200_SPAN, "LYRICS200", &o) ||
        mp3_lyrics_find(w, c, MP3_LYRICSEND_SPAN, "LYRICSEND", &o)) {
        c += o + MP3_LYRICS_MARK;
        file->block_check = block_check_mp3;
        return block_check_mp3(buffer, buffer_size, file);
    }
    // Every place the end mark may start has been in view: the stream ends before the
    // tag that has none.
    if (c + MP3_LYRICSEND_SPAN - 1 + MP3_LYRICS_MARK <= w.end())
        return DC_STOP;
    return DC_CONTINUE;
}

int block_check_mp3(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const block_window_t w = block_window(buffer, buffer_size, file);
    uint64_t &c = file->expected_size;
    if (w.before(c))
        return DC_CONTINUE;
    while (w.holds(c, 17)) {
        const uint8_t *p = w.at(c);
        bool advanced = false;
        if (p[0] == 0xFF && p[1] > 0xDF) {
            const uint32_t length = mp3_frame_length(p[1], p[2]);
            if (length <= 2)
                return DC_STOP;
            advanced = cursor_advance(&c, length);
        } else if (memcmp(p, "APETAGEX", 8) == 0) {
            // An APE tag with its header: the size counts its items and footer.
            advanced = cursor_advance(&c, uint64_t{load_u32(p + 12)} + 32);
        } else if (memcmp(p, "TAG", 3) == 0) {
            advanced = cursor_advance(&c, 128);
        } else if (memcmp(p, "LYRICSBEGIN", 11) == 0) {
            file->block_check = block_check_mp3_lyrics;
            return block_check_mp3_lyrics(buffer, buffer_size, file);
        } else {
            const uint8_t *bytes;
            uint64_t first, length;
            w.file_bytes(&bytes, &first, &length);
            mp3_mm_stage_t stage = MP3_MM_HEAD;
            uint64_t at = c;
            const int tag = mp3_mm_follow(bytes, first, length, &stage, &at);
            if (tag == MP3_MM_NONE)
                return DC_STOP;
            if (tag == MP3_MM_MORE) {
                mp3_mm_wait(file, stage, at);
                return DC_CONTINUE;
            }
            c = at;
            advanced = true;
        }
        if (!advanced)
            return DC_STOP;
    }
    return DC_CONTINUE;
}

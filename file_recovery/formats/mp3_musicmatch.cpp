// MusicMatch tags after an MPEG audio stream: an optional 256-byte header, the image's
// extension and length and data, a version block, then meta-data of one of four
// lengths that a footer ("Brava Software Inc.") or an ID3v1 tag closes. A tag is 8 KiB
// or more, longer than the window of small blocks, so its fields are read one after
// another as they come into view.
#include "file_recovery/formats/mp3.h"

#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_read.h"

#include <cstring>

static const uint8_t mm_header[10] = {'1', '8', '2', '7', '3', '6', '4', '5', 0, 0};
static const uint8_t mm_version[14] = {0, 0, 0, 0, '1', '8', '2', '7', '3', '6', '4', '5', 0, 0};
static const char mm_footer[] = "Brava Software Inc.";
// The meta-data lengths of the tag's versions, in the order they are tried.
static const uint64_t mm_meta_lengths[] = {7868, 7936, 8004, 8132};

int mp3_mm_follow(const uint8_t *data, uint64_t first, uint64_t length, mp3_mm_stage_t *stage, uint64_t *at)
{
    // The n bytes at file offset x, or null while they are not (wholly) in view.
    auto field = [&](uint64_t x, uint64_t n) -> const uint8_t * {
        return x >= first && in_bounds(length, x - first, n) ? data + (x - first) : nullptr;
    };
    for (;;) {
        switch (*stage) {
        case MP3_MM_HEAD: {
            const uint8_t *p = field(*at, sizeof(mm_header));
            if (p == nullptr)
                return MP3_MM_MORE;
            uint64_t header = 0;
            if (memcmp(p, mm_header, sizeof(mm_header)) == 0)
                header = 256;
            else if (memcmp(p, "    ", 4) != 0 && memcmp(p, "bmp ", 4) != 0 && memcmp(p, "jpg ", 4) != 0)
                return MP3_MM_NONE;
            if (!cursor_advance(at, header + 4))
                return MP3_MM_NONE;
            *stage = MP3_MM_IMAGE;
            break;
        }
        case MP3_MM_IMAGE: {
            const uint8_t *p = field(*at, 4);
            if (p == nullptr)
                return MP3_MM_MORE;
            if (!cursor_advance(at, uint64_t{load_u32(p)} + 4))
                return MP3_MM_NONE;
            *stage = MP3_MM_VERSION;
            break;
        }
        case MP3_MM_VERSION: {
            const uint8_t *p = field(*at, sizeof(mm_version));
            if (p == nullptr)
                return MP3_MM_MORE;
            if (memcmp(p, mm_version, sizeof(mm_version)) != 0 || !cursor_advance(at, 280))
                return MP3_MM_NONE;
            *stage = MP3_MM_META;
            break;
        }
        case MP3_MM_META:
            for (uint64_t k : mm_meta_lengths) {
                uint64_t x = *at;
                if (!cursor_advance(&x, k))
                    return MP3_MM_NONE;
                // A length whose end mark has already left the view was tried when it
                // was in view: the window moves by less than it holds.
                if (x < first)
                    continue;
                const uint8_t *p = field(x, sizeof(mm_footer) - 1);
                if (p == nullptr)
                    return MP3_MM_MORE;
                uint64_t tail = 0;
                if (memcmp(p, mm_footer, sizeof(mm_footer) - 1) == 0)
                    tail = 48;
                else if (memcmp(p, "TAG", 3) == 0)
                    tail = 128; // an ID3v1 tag closes it
                else
                    continue;
                if (!cursor_advance(&x, tail))
                    return MP3_MM_NONE;
                *at = x;
                return MP3_MM_DONE;
            }
            return MP3_MM_NONE;
        }
    }
}

uint64_t mp3_trailing_tag_size(const uint8_t *buffer, uint64_t index, uint64_t length)
{
    mp3_mm_stage_t stage = MP3_MM_HEAD;
    uint64_t at = index;
    return mp3_mm_follow(buffer, 0, length, &stage, &at) == MP3_MM_DONE && at <= length ? at - index : 0;
}

void mp3_mm_wait(carved_file_t *file, mp3_mm_stage_t stage, uint64_t at)
{
    static const block_check_t stages[] = {block_check_mp3, block_check_mp3_mm_image, block_check_mp3_mm_version,
                                           block_check_mp3_mm_meta};
    file->offset_ok = at;
    file->block_check = stages[stage];
}

static int block_check_mp3_mm_stage(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file,
                                    mp3_mm_stage_t stage)
{
    const uint8_t *bytes;
    uint64_t first, length;
    block_window(buffer, buffer_size, file).file_bytes(&bytes, &first, &length);
    uint64_t at = file->offset_ok;
    switch (mp3_mm_follow(bytes, first, length, &stage, &at)) {
    case MP3_MM_DONE:
        file->expected_size = at;
        file->offset_ok = at;
        file->block_check = block_check_mp3;
        return block_check_mp3(buffer, buffer_size, file);
    case MP3_MM_MORE:
        mp3_mm_wait(file, stage, at);
        return DC_CONTINUE;
    default:
        // Not a tag after all: the stream ends where it began.
        file->offset_ok = file->expected_size;
        return DC_STOP;
    }
}


int block_check_mp3_mm_image(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return block_check_mp3_mm_stage(buffer, buffer_size, file, MP3_MM_IMAGE);
}

int block_check_mp3_mm_version(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return block_check_mp3_mm_stage(buffer, buffer_size, file, MP3_MM_VERSION);
}

int block_check_mp3_mm_meta(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return block_check_mp3_mm_stage(buffer, buffer_size, file, MP3_MM_META);
}

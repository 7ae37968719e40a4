// JPEG pictures. A JPEG header also starts the thumbnails inside a JPEG, the frames of
// motion JPEG inside AVI and QuickTime files and the previews inside documents, so
// the header check refuses new headers inside such files in progress.
#include "file_recovery/formats/jpg.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"
#include "file_recovery/formats/riff.h"
#include "file_recovery/formats/tiff.h"

#include <cstring>

static const uint8_t jpg_magic[] = {0xFF, 0xD8, 0xFF};
// The APP0 segment that starts each frame of an AVI file's motion JPEG.
static const uint8_t jpg_avi1_app0[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x41, 0x56, 0x49, 0x31, 0x00, 0x00};
// The JFIF header of the frames QuickTime writers put in their files.
static const uint8_t jpg_mov_jfif[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46,
                                       0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// An XMP packet's APP1 begins with its namespace identifier; this is its first part.
static const char jpg_xmp_namespace[] = "http://ns.adobe.com/xap/";
static_assert(sizeof(jpg_xmp_namespace) - 1 == 24);

int jpg_dht_valid(const uint8_t *buffer, uint64_t buffer_size, uint64_t offset, uint64_t total_length)
{
    if (total_length < 18)
        return 2;
    const uint64_t end = offset + total_length;
    uint64_t q = offset + 4;
    while (q < buffer_size && q < end) {
        const uint8_t c = buffer[q];
        if ((c >> 4) > 1 || (c & 0x0F) > 3)
            return 2;
        // A table whose counts run past the buffer can't be judged here: it is
        // taken as sound so far.
        if (!in_bounds(buffer_size, q + 1, 16))
            return 0;
        uint32_t sum = 0;
        for (int k = 1; k <= 16; k++)
            sum += buffer[q + k];
        if (sum > 255)
            return 2;
        q += 17 + sum;
    }
    return q > end ? 2 : 0;
}

// Height and width of the first frame among the leading segments, or 0.
static void jpg_dimensions(const uint8_t *buffer, uint64_t buffer_size, uint32_t *width, uint32_t *height)
{
    *width = *height = 0;
    uint64_t off = 2;
    while (off + 8 < buffer_size && buffer[off] == 0xFF) {
        const uint8_t m = buffer[off + 1];
        if (m == 0xFF) {
            off += 1;
        } else if (jpg_start_of_frame(m)) {
            *height = load_be16(buffer + off + 5);
            *width = load_be16(buffer + off + 7);
            return;
        } else {
            off += load_be16(buffer + off + 2) + 2u;
        }
    }
}

// True when the header must not start a file inside the file in progress.
static bool jpg_refused_inside(const uint8_t *buffer, uint64_t buffer_size, const carved_file_t *in_progress)
{
    const format_desc_t *current = in_progress->stat->descriptor;
    uint32_t width, height;
    jpg_dimensions(buffer, buffer_size, &width, &height);
    const uint8_t code = buffer[3];
    if (current == &format_indd)
        return true;
    if (current == &format_doc &&
        memmem(in_progress->name, strnlen(in_progress->name, sizeof(in_progress->name)), ".albm", 5) != nullptr)
        return true;
    if (current == &format_jpg) {
        if (in_progress->size <= 1024 && code == 0xEC) {
            log_message(LOG_LEVEL_INFO, "jpg %llu %llu\n", static_cast<unsigned long long>(in_progress->expected_size),
                        static_cast<unsigned long long>(in_progress->size));
            return true;
        }
        // A thumbnail inside the picture.
        if (in_progress->size <= 4096 && code == 0xE0 && width >= 1 && width <= 199 && height >= 1 && height <= 199)
            return true;
        if (code == 0xE1 && bytes_at(buffer, buffer_size, 6, jpg_xmp_namespace, 24))
            return true;
        // A multi-picture file: its other pictures follow the first.
        if (in_progress->final_check == final_check_jpg2)
            return true;
    }
    if (current == &format_riff && (bytes_at(buffer, buffer_size, 0, jpg_avi1_app0, sizeof(jpg_avi1_app0)) ||
                                    in_progress->block_check == block_check_avi))
        return true;
    if (current == &format_mov && bytes_at(buffer, buffer_size, 0, jpg_mov_jfif, sizeof(jpg_mov_jfif)))
        return true;
    switch (code) {
    case 0xDB:
    case 0xC4:
        return true;
    case 0xE0:
        return !bytes_at(buffer, buffer_size, 6, "JF", 2);
    case 0xE1:
        return !bytes_at(buffer, buffer_size, 6, "Exif", 4);
    case 0xFE:
        return !(format_printable(buffer[6]) && format_printable(buffer[7]));
    default:
        return false;
    }
}

// Markers whose segment the header walk steps over: every kind of start of frame
// among them (progressive, extended, lossless, arithmetic-coded and hierarchical
// pictures reach their first start of scan like baseline ones), and the hierarchical
// expansion segment.
static bool jpg_walk_skips(uint8_t m)
{
    return (m >= 0x02 && m <= 0xD7) || (m >= 0xDB && m <= 0xE0) || (m >= 0xE2 && m <= 0xFE);
}

int header_check_jpg(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                     carved_file_t *new_file)
{
    if (buffer_size < 8)
        return 0;
    if (in_progress->stat != nullptr && jpg_refused_inside(buffer, buffer_size, in_progress))
        return 0;
    uint64_t p = 2;
    uint64_t time = 0;
    while (p + 4 < buffer_size && buffer[p] == 0xFF) {
        const uint8_t m = buffer[p + 1];
        const uint64_t length = load_be16(buffer + p + 2);
        if (m == 0xFF) {
            p += 1;
            continue;
        }
        if (m == 0xC4) {
            if (jpg_dht_valid(buffer, buffer_size, p, length + 2) != 0)
                return 0;
        } else if (m == 0xE1) {
            // Each EXIF segment replaces the time; one without a date clears it.
            if (p + 10 < buffer_size && length > 8) {
                const uint64_t room = buffer_size - p - 10;
                time = tiff_get_date(buffer + p + 10, room < length - 8 ? room : length - 8);
            }
        } else if (!jpg_walk_skips(m)) {
            break;
        }
        p += length + 2;
    }
    // Headers that end inside the first block must end at the start of scan.
    const uint64_t q = p + 1;
    if (q < new_file->blocksize || q < 512) {
        uint8_t sos = 0;
        if (!read_u8(buffer, buffer_size, q, &sos) || sos != 0xDA)
            return 0;
    }
    carved_file_reset(new_file);
    new_file->extension = "jpg";
    new_file->min_size = p;
    new_file->time = time;
    new_file->final_check = final_check_jpg;
    new_file->block_check = block_check_jpg;
    return 1;
}

void register_signatures_jpg(format_stat_t *stat)
{
    register_signature(0, jpg_magic, sizeof(jpg_magic), header_check_jpg, stat);
}

const format_desc_t format_jpg = {"jpg", "JPG picture", 0, 52428800, 1, 1, register_signatures_jpg};

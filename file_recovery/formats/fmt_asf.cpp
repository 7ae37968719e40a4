// Advanced Streaming Format files (audio, video or both): the header object's objects
// give the kind of file, its creation time and its length.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <cstring>

// GUIDs as they are stored: the first three groups little-endian.
static const uint8_t asf_header_guid[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
// Found among the header's child objects, which hold the file's length and creation time.
static const uint8_t asf_file_properties[] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                              0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
// Each stream's properties object carries the GUID of its stream type at object offset 24.
static const uint8_t asf_stream_properties[] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                                0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
static const uint8_t asf_audio_stream[] = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                                           0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
static const uint8_t asf_video_stream[] = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                                           0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};

// The header object's head: 16-byte GUID, 8-byte size, 4-byte count and 2 reserved bytes. The
// first child object starts here.
#define ASF_HEADER_MIN 30u
// A child object's GUID and 64-bit size; an object can't be shorter.
#define ASF_OBJECT_HEAD 24u

int header_check_asf(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint64_t header_size = 0;
    // The number of child objects; fewer than 4 is refused below.
    uint32_t count = 0;
    if (!read_u64(buffer, buffer_size, 16, &header_size) || !read_u32(buffer, buffer_size, 24, &count))
        return 0;
    // A header larger than the buffer (big metadata, cover art) is walked as far as
    // the buffer holds.
    if (header_size < ASF_HEADER_MIN || count < 4)
        return 0;
    // Any video stream makes a video file, whatever the order of the streams.
    bool audio = false;
    bool video = false;
    uint64_t file_size = 0;
    uint64_t time = 0;
    uint64_t offset = ASF_HEADER_MIN;
    // Each pass needs 40 bytes at the offset, enough for the head and a stream type GUID at +24.
    // The walk stops after count objects or at the end of the buffer.
    for (uint32_t i = 0; i < count && in_bounds(buffer_size, offset, 40); i++) {
        const uint8_t *object = buffer + offset;
        const uint64_t size = load_u64(object + 16);
        // Rejecting sizes under 24 also keeps every pass moving the offset forward.
        if (size < ASF_OBJECT_HEAD) {
            log_message(LOG_LEVEL_INFO, "header_check_asf object_size too small %llu\n",
                        static_cast<unsigned long long>(size));
            return 0;
        }
        if (memcmp(object, asf_file_properties, 16) == 0) {
            uint64_t announced = 0;
            uint64_t created = 0;
            // The announced file size sits at object offset 40; 85 bytes or fewer is refused.
            if (size <= 39 || !read_u64(buffer, buffer_size, offset + 40, &announced) || announced <= 85)
                return 0;
            file_size = announced;
            // The creation time at offset 48 may lie beyond the buffer. The size is then kept
            // without a time.
            if (read_u64(buffer, buffer_size, offset + 48, &created)) {
                // A creation time before 1970 gives none.
                const int64_t t = ntfs_time_to_unix(created);
                time = t > 0 ? static_cast<uint64_t>(t) : 0;
            }
        } else if (memcmp(object, asf_stream_properties, 16) == 0) {
            if (size < 40)
                return 0;
            audio = audio || memcmp(object + 24, asf_audio_stream, 16) == 0;
            video = video || memcmp(object + 24, asf_video_stream, 16) == 0;
        }
        // An object larger than the buffer ends the walk without overflowing the offset. For
        // example, at offset 30 an object of 5000 bytes in a 4096-byte buffer stops the walk, and
        // the file is accepted with what was found so far.
        if (size > UINT32_MAX || size > buffer_size)
            break;
        offset += size;
    }
    // A video stream outranks an audio one; with neither, the generic extension is used.
    format_accept(new_file, video ? "wmv" : audio ? "wma" : "asf");
    new_file->time = time;
    // Zero means no file properties object lay within the buffer, so no expected size is set.
    if (file_size != 0)
        expected_size_pair(new_file, &format_asf, file_size);
    return 1;
}

void register_signatures_asf(format_stat_t *stat)
{
    register_signature(0, asf_header_guid, sizeof(asf_header_guid), header_check_asf, stat);
}

const format_desc_t format_asf = {
    "asf",
    "ASF, WMA, WMV: Advanced Streaming Format used for Audio/Video",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_asf};

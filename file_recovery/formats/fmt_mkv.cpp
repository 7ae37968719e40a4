// Matroska and WebM files: the EBML header's DocType tells the kind of file and the
// Segment's size its length (a live recording leaves the size unknown: the file then
// runs to the next header).
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <cstring>

static const uint8_t mkv_ebml[] = {0x1A, 0x45, 0xDF, 0xA3};
static const uint8_t mkv_segment[] = {0x18, 0x53, 0x80, 0x67};

int ebml_read_number(const uint8_t *data, uint64_t available, uint64_t *value)
{
    if (available == 0 || data[0] == 0)
        return -1;
    int length = 1;
    while ((data[0] & (0x80 >> (length - 1))) == 0)
        length++;
    if (static_cast<uint64_t>(length) > available)
        return -1;
    uint64_t v = data[0] & (0xFFu >> length);
    for (int i = 1; i < length; i++)
        v = v << 8 | data[i];
    *value = v;
    return length;
}

int header_check_mkv(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!bytes_at(buffer, buffer_size, 0, mkv_ebml, sizeof(mkv_ebml)))
        return 0;
    uint64_t header_size = 0;
    const int e = ebml_read_number(buffer + 4, buffer_size - 4, &header_size);
    if (e < 0 || 4u + e >= buffer_size)
        return 0;
    const uint64_t header_start = 4u + e;
    // The header's data must lie in the buffer, the Segment's ID and first size byte
    // after it.
    if (header_size >= buffer_size - header_start)
        return 0;
    const uint64_t l = header_start + header_size;
    if (l + 4 >= buffer_size || memcmp(buffer + l, mkv_segment, sizeof(mkv_segment)) != 0)
        return 0;
    uint64_t segment_size = 0;
    const int m = ebml_read_number(buffer + l + 4, buffer_size - l - 4, &segment_size);
    if (m < 0)
        return 0;
    const uint64_t d = l + 4 + m;
    // All data bits set: the size is unknown.
    if (segment_size == (uint64_t{1} << (7 * m)) - 1)
        segment_size = 0;
    // The DocType element (42 82) in the header's data.
    if (header_size < 2)
        return 0;
    const uint64_t header_end = l;
    uint64_t at = header_start;
    while (at + 2 <= header_end && !(buffer[at] == 0x42 && buffer[at + 1] == 0x82))
        at++;
    if (at + 2 > header_end)
        return 0;
    uint64_t doc_length = 0;
    const int k = ebml_read_number(buffer + at + 2, header_end - at - 2, &doc_length);
    if (k < 0 || doc_length > header_end - at - 2 - k)
        return 0;
    const uint8_t *doc_type = buffer + at + 2 + k;
    const char *extension = "ebml";
    if (doc_length == 8 && memcmp(doc_type, "matroska", 8) == 0)
        extension = "mkv";
    else if (doc_length == 4 && memcmp(doc_type, "webm", 4) == 0)
        extension = "webm";
    format_accept(new_file, extension);
    // A vint holds at most 56 bits, so d + size can't wrap; the pair clamps it to
    // what the format may hold.
    if (segment_size != 0)
        expected_size_pair(new_file, &format_mkv, d + segment_size);
    return 1;
}

void register_signatures_mkv(format_stat_t *stat)
{
    register_signature(0, mkv_ebml, sizeof(mkv_ebml), header_check_mkv, stat);
}

const format_desc_t format_mkv = {
    "mkv",
    "Matroska",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_mkv};

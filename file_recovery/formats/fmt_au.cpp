// Sun/NeXT audio: the ".snd" header gives its own length and, unless the writer could
// not know it (0xFFFFFFFF), the length of the sound data after it.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t au_magic[] = {'.', 's', 'n', 'd'};
#define AU_SIZE_UNKNOWN 0xFFFFFFFFu
// Header length plus data length must reach this when the data length is known.
#define AU_MIN_SIZE 111u

int header_check_au(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                    carved_file_t *new_file)
{
    // The six big-endian header words fill bytes 0 to 23.
    if (!in_bounds(buffer_size, 0, 24))
        return 0;
    // Held in 64 bits so header + data can't wrap. For example, 0xFFFFFFF0 + 0x20 would wrap to
    // 0x10 in 32 bits.
    const uint64_t header = load_be32(buffer + 4);
    const uint32_t data = load_be32(buffer + 8);
    const uint32_t encoding = load_be32(buffer + 12);
    const uint32_t channels = load_be32(buffer + 20);
    // The header must be longer than its 24 bytes of fixed fields. The encoding must be 1 to 27
    // and the channel count 1 to 256.
    if (header <= 23 || encoding < 1 || encoding > 27 || channels < 1 || channels > 256)
        return 0;
    // For example, a 24-byte header with 80 data bytes totals 104, under 111, and is rejected.
    if (data != AU_SIZE_UNKNOWN && header + data < AU_MIN_SIZE)
        return 0;
    carved_file_reset(new_file);
    new_file->extension = "au";
    new_file->min_size = AU_MIN_SIZE;
    // The file length is the header plus the data. For example, 24 + 1000 gives 1024 bytes.
    if (data != AU_SIZE_UNKNOWN)
        expected_size_pair(new_file, &format_au, header + data);
    return 1;
}

void register_signatures_au(format_stat_t *stat)
{
    register_signature(0, au_magic, sizeof(au_magic), header_check_au, stat);
}

const format_desc_t format_au = {"au", "Sun/NeXT audio data", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_au};

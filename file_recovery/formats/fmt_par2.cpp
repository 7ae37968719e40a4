// PAR2 recovery sets: a run of packets, each giving its own length. The packets are
// followed as the blocks pass; the set ends before the first bytes that are no packet.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <vector>

// Every packet starts with these eight bytes, followed by its length as a 64-bit value at offset
// 8.
static const uint8_t par2_magic[] = {'P', 'A', 'R', '2', 0, 'P', 'K', 'T'};
// The packet type of a file description, found at offset 48 of a packet.
static const uint8_t par2_file_desc[] = {'P', 'A', 'R', ' ', '2', '.', '0', 0, 'F', 'i', 'l', 'e', 'D', 'e', 's', 'c'};
#define PAR2_HEADER_SIZE 64u
// Where a file-description packet keeps the file's name.
#define PAR2_NAME_AT 120u
// Each read of the rename covers at most this many bytes from a packet's start, so a longer name
// is cut at the end of the piece.
#define PAR2_RENAME_PIECE 4096u
// Packets the rename looks at for a file description.
#define PAR2_RENAME_PACKETS 4096u

// A length must at least cover the magic and the length field (16) and be a multiple of 4. For
// example, 20 passes, while 18 and 12 fail.
static bool par2_length_valid(uint64_t length)
{
    return length >= 16 && length % 4 == 0;
}

int header_check_par2(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                      carved_file_t *new_file)
{
    // Every packet carries this signature, so a match inside a par2 file being carved is one of
    // its packets, not a new file.
    if (in_progress->stat != nullptr && in_progress->stat->descriptor == &format_par2)
        return 0;
    uint64_t length = 0;
    // The first packet's length must be sound and no longer than the format's maximum size.
    if (!read_u64(buffer, buffer_size, 8, &length) || !par2_length_valid(length) ||
        length > format_par2.max_size)
        return 0;
    format_accept(new_file, "par2");
    // The first packet's length plus 64 bytes more.
    new_file->min_size = length + PAR2_HEADER_SIZE;
    new_file->rename = rename_par2;
    // The walk reads 16 bytes per packet, the magic and the length. With smaller blocks, no block
    // walk is set.
    if (new_file->blocksize >= 16) {
        // The packet walk starts from offset 0. final_check_expected_size then uses the end the
        // walk reached.
        new_file->expected_size = 0;
        new_file->block_check = block_check_par2;
        new_file->final_check = final_check_expected_size;
    }
    return 1;
}

static int par2_step(const uint8_t *packet, uint64_t *cursor, carved_file_t *)
{
    // Bytes 8 to 15 lie within the 16 bytes the walk hands to each step, so the length can be
    // loaded before the magic is compared.
    const uint64_t length = load_u64(packet + 8);
    if (memcmp(packet, par2_magic, sizeof(par2_magic)) != 0 || !par2_length_valid(length))
        return DC_STOP;
    // Stops when the advance fails or the end would pass the format's maximum size. For example, a
    // cursor of 64 and a length of 128 move on to 192.
    if (!cursor_advance(cursor, length) || *cursor > format_par2.max_size)
        return DC_STOP;
    return DC_CONTINUE;
}

int block_check_par2(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return cursor_walk(buffer, buffer_size, file, 16, par2_step);
}

// Reads the written file packet by packet, up to 4096 packets, and takes the name from the first
// file description it meets.
void rename_par2(const char *path)
{
    uint64_t size = 0;
    FILE *f = written_file_open(path, &size);
    if (f == nullptr)
        return;
    std::vector<uint8_t> piece(PAR2_RENAME_PIECE);
    uint64_t at = 0;
    for (uint32_t packets = 0; packets < PAR2_RENAME_PACKETS && at < size; packets++) {
        const int64_t got = file_read_at(f, at, piece.data(), piece.size());
        // A short read or a failed one (negative) cannot reach the name at 120. This also ensures
        // the magic, the length and the type at 48 to 63 were read.
        if (got < static_cast<int64_t>(PAR2_NAME_AT))
            break;
        const uint64_t length = load_u64(piece.data() + 8);
        if (memcmp(piece.data(), par2_magic, sizeof(par2_magic)) != 0 || !par2_length_valid(length))
            break;
        // Compares the 16-byte packet type at offset 48.
        if (memcmp(piece.data() + 48, par2_file_desc, sizeof(par2_file_desc)) == 0) {
            // The name runs to the packet's end, within what was read.
            const uint64_t end = length < static_cast<uint64_t>(got) ? length : static_cast<uint64_t>(got);
            // The name runs from 120 to the smaller of the packet length and the bytes read. For
            // example, a length of 140 gives 20 bytes. A packet of 120 bytes or less gives no
            // rename.
            if (end > PAR2_NAME_AT)
                rename_file_with_text(path, reinterpret_cast<const char *>(piece.data() + PAR2_NAME_AT),
                                      static_cast<uint32_t>(end - PAR2_NAME_AT), 0, nullptr, 1, 0);
            // The search ends at the first file description, whether or not it gave a name.
            break;
        }
        // Moves to the next packet; the loop also ends once the offset reaches the file's size.
        if (!cursor_advance(&at, length))
            break;
    }
    fclose(f);
}

void register_signatures_par2(format_stat_t *stat)
{
    register_signature(0, par2_magic, sizeof(par2_magic), header_check_par2, stat);
}

const format_desc_t format_par2 = {"par2", "parchive", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_par2};

// Copy-on-write disk images. Version 1: the tables the header points to give the least
// size an image can have; it runs until another header. Versions 2 and 3 (3 is what
// qemu-img writes by default): the same least size, and the end read from the
// reference counts as the blocks pass: the header names the count table, the table's
// last entry names the count block of the image's last clusters, and that block's last
// nonzero count is the last cluster in use. A fresh image ends inside its last cluster,
// with its first-level table; a compressed one (qemu-img convert -c) with the data of
// the last compressed cluster there, which the second-level tables' descriptors place.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/cow_compressed.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/image_tables.h"

static const uint8_t cow_magic_v1[] = {'Q', 'F', 'I', 0xFB, 0x00, 0x00, 0x00, 0x01};
static const uint8_t cow_magic_v2[] = {'Q', 'F', 'I', 0xFB, 0x00, 0x00, 0x00, 0x02};
static const uint8_t cow_magic_v3[] = {'Q', 'F', 'I', 0xFB, 0x00, 0x00, 0x00, 0x03};

// What the walk of one image keeps (in the record).
struct cow_walk_t {
    uint64_t next;           // file offset of the next entry to read
    uint64_t table;          // the count table
    uint64_t block;          // the last count block named so far, 0 none
    uint64_t block_index;    // its place in the table
    uint64_t clusters;       // one past the last cluster in use, 0 none
    uint64_t l1_end;         // end of the first-level table
    uint64_t compressed;     // the thread's walk of the compressed clusters (cow_compressed.h), 0 none
    uint32_t table_clusters; // the count table's length in clusters
    uint8_t cluster_bits;
    uint8_t count_bits_log;  // a count is 1 << this many bits
    uint8_t stage;           // 0 the table, 1 the last count block, 2 the counts are read
};

static uint64_t cow_max(uint64_t a, uint64_t b)
{
    return a > b ? a : b;
}

static void cow_table_entry(const uint8_t *entry, uint64_t index, void *context)
{
    cow_walk_t *c = static_cast<cow_walk_t *>(context);
    const uint64_t block = load_be64(entry) & COW_OFFSET_MASK;
    if (block != 0) {
        c->block = block;
        c->block_index = index;
    }
}

// One byte of a count block holds one count or part of one (counts of 16 bits and
// more), or several (counts below 8 bits, the first in the lowest bits).
static void cow_count_byte(const uint8_t *entry, uint64_t index, void *context)
{
    cow_walk_t *c = static_cast<cow_walk_t *>(context);
    if (entry[0] == 0)
        return;
    const uint32_t bits = 1u << c->count_bits_log;
    const uint64_t per_block = (uint64_t{1} << c->cluster_bits) * 8 / bits;
    uint64_t last = 0;
    if (bits >= 8) {
        last = index * 8 / bits;
    } else {
        for (uint32_t j = 0; j < 8 / bits; j++)
            if (((entry[0] >> (j * bits)) & ((1u << bits) - 1)) != 0)
                last = index * (8 / bits) + j;
    }
    c->clusters = c->block_index * per_block + last + 1;
}

static int block_check_cow(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    cow_walk_t *c = carved_file_state<cow_walk_t>(file);
    const block_window_t w = block_window(buffer, buffer_size, file);
    // The compressed clusters' tables pass by as the counts' do: both are read.
    uint64_t compressed_end = 0;
    cow_compressed_t compressed = COW_COMPRESSED_DONE;
    if (c->compressed != 0) {
        compressed = cow_compressed_walk(c->compressed, w, &compressed_end);
        if (compressed == COW_COMPRESSED_LOST)
            c->compressed = 0; // the counts' end stands
    }
    if (c->stage == 0) {
        const uint64_t table_end = c->table + (uint64_t{c->table_clusters} << c->cluster_bits);
        const table_walk_t t = table_walk(w, c->table, table_end, 8, &c->next, cow_table_entry, c);
        if (t == TABLE_MORE)
            return DC_CONTINUE;
        if (t == TABLE_LOST || c->block == 0)
            return image_no_end(file);
        c->stage = 1;
        c->next = c->block;
    }
    const uint64_t cluster = uint64_t{1} << c->cluster_bits;
    if (c->stage == 1) {
        const table_walk_t t = table_walk(w, c->block, c->block + cluster, 1, &c->next, cow_count_byte, c);
        if (t == TABLE_MORE)
            return DC_CONTINUE;
        if (t == TABLE_LOST || c->clusters == 0 || c->clusters > (UINT64_MAX >> c->cluster_bits))
            return image_no_end(file);
        c->stage = 2;
    }
    uint64_t end = c->clusters << c->cluster_bits;
    // The first-level table is written only as long as it is.
    if (c->l1_end != 0 && ((c->l1_end - 1) >> c->cluster_bits) + 1 == c->clusters)
        end = c->l1_end;
    if (c->compressed != 0) {
        if (compressed == COW_COMPRESSED_MORE) {
            // Until the last tables are read, the counts' end stands.
            file->expected_size = expected_size_clamp(&format_cow, end);
            file->final_check = final_check_expected_size;
            return block_check_expected_size(buffer, buffer_size, file);
        }
        // Compressed clusters in the last host cluster: the image ends with their data.
        const uint64_t last = (c->clusters - 1) << c->cluster_bits;
        if (compressed_end > last && compressed_end < end)
            end = compressed_end;
    }
    expected_size_pair(file, &format_cow, end);
    return block_check_expected_size(buffer, buffer_size, file);
}

// Starts the walk when the header's fields are sane: clusters of 512 bytes to 2 MiB,
// counts of 1 to 64 bits, tables that fit 64 bits.
static void cow_walk_start(const uint8_t *buffer, carved_file_t *file)
{
    const uint32_t cluster_bits = load_be32(buffer + 20);
    const uint32_t count_bits_log = buffer[7] >= 3 ? load_be32(buffer + 96) : 4;
    const uint64_t table = load_be64(buffer + 48);
    const uint64_t table_clusters = load_be32(buffer + 56);
    const uint64_t l1 = load_be64(buffer + 40);
    const uint64_t l1_entries = load_be32(buffer + 36);
    if (cluster_bits < 9 || cluster_bits > 21 || count_bits_log > 6 || table == 0 || table_clusters == 0 ||
        table > (UINT64_MAX >> 1) || l1 > (UINT64_MAX >> 1))
        return;
    cow_walk_t *c = carved_file_state<cow_walk_t>(file);
    c->table = table;
    c->table_clusters = static_cast<uint32_t>(table_clusters);
    c->next = table;
    c->l1_end = l1_entries != 0 ? l1 + l1_entries * 8 : 0;
    c->cluster_bits = static_cast<uint8_t>(cluster_bits);
    c->count_bits_log = static_cast<uint8_t>(count_bits_log);
    // Second-level entries of 16 bytes with subclusters (incompatible feature bit 4).
    const uint64_t incompatible = buffer[7] >= 3 ? load_be64(buffer + 72) : 0;
    if (l1_entries != 0)
        c->compressed = cow_compressed_start(l1, l1_entries, (incompatible & 0x10) != 0 ? 16 : 8,
                                             static_cast<uint8_t>(cluster_bits));
    file->block_check = block_check_cow;
    file->final_check = final_check_expected_size;
}

int header_check_cow(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 0, 104))
        return 0;
    const uint64_t backing = load_be64(buffer + 8);
    const uint64_t l1_table = load_be64(buffer + 40);
    format_accept(new_file, "cow");
    if (buffer[7] == 1) {
        new_file->min_size = cow_max(backing, l1_table);
        new_file->time = load_be32(buffer + 20);
        return 1;
    }
    const uint64_t refcount_table = load_be64(buffer + 48);
    if (l1_table > backing)
        new_file->min_size = l1_table;
    else if (refcount_table > backing)
        new_file->min_size = refcount_table;
    else
        new_file->min_size = cow_max(backing, load_be64(buffer + 64));
    cow_walk_start(buffer, new_file);
    return 1;
}

void register_signatures_cow(format_stat_t *stat)
{
    register_signature(0, cow_magic_v1, sizeof(cow_magic_v1), header_check_cow, stat);
    register_signature(0, cow_magic_v2, sizeof(cow_magic_v2), header_check_cow, stat);
    register_signature(0, cow_magic_v3, sizeof(cow_magic_v3), header_check_cow, stat);
}

const format_desc_t format_cow = {"cow", "Qemu Image", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_cow};

// Parallels disk images, in both header forms (the one of images with an extended
// format, which is what qemu-img writes): the signature and the nonzero geometry
// fields. An image ends after its last allocated cluster: the allocation table follows
// the header, and is read as the blocks pass.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/image_tables.h"

#include <cstring>

static const uint8_t hds_magic[] = {'W', 'i', 't', 'h', 'o', 'u', 't', 'F', 'r', 'e',
                                    'e', 'S', 'p', 'a', 'c', 'e', 0x02, 0x00, 0x00, 0x00};
static const uint8_t hds_magic_ext[] = {'W', 'i', 't', 'h', 'o', 'u', 'F', 'r', 'e', 'S',
                                        'p', 'a', 'c', 'E', 'x', 't', 0x02, 0x00, 0x00, 0x00};

#define HDS_SECTOR 512u
#define HDS_TABLE_AT 64u

// What the walk of the allocation table keeps (in the record). Sector counts.
struct hds_walk_t {
    uint64_t next;       // file offset of the next entry to read
    uint64_t table_end;
    uint64_t end;        // the image's end so far: its header, table and clusters
    uint64_t limit;      // no image is longer: each cluster is allocated once
    uint32_t cluster;    // sectors a cluster
    uint32_t unit;       // sectors an entry counts in: a cluster (extended form) or one
    uint8_t damaged;     // an entry past the limit
};

static void hds_table_entry(const uint8_t *entry, uint64_t, void *context)
{
    hds_walk_t *h = static_cast<hds_walk_t *>(context);
    const uint64_t at = uint64_t{load_u32(entry)} * h->unit; // both factors are 32-bit
    if (at == 0)
        return;
    if (at > h->limit - h->cluster)
        h->damaged = 1;
    else if (at + h->cluster > h->end)
        h->end = at + h->cluster;
}

static int block_check_hds(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    hds_walk_t *h = carved_file_state<hds_walk_t>(file);
    const block_window_t w = block_window(buffer, buffer_size, file);
    const table_walk_t t = table_walk(w, HDS_TABLE_AT, h->table_end, 4, &h->next, hds_table_entry, h);
    if (t == TABLE_MORE)
        return DC_CONTINUE;
    if (t == TABLE_LOST || h->damaged || h->end > UINT64_MAX / HDS_SECTOR)
        return image_no_end(file);
    expected_size_pair(file, &format_hds, h->end * HDS_SECTOR);
    return block_check_expected_size(buffer, buffer_size, file);
}

int header_check_hds(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 20, 20))
        return 0;
    for (uint32_t at : {20u, 24u, 28u, 36u})
        if (load_u32(buffer + at) == 0)
            return 0;
    format_accept(new_file, "hds");
    if (!in_bounds(buffer_size, 0, HDS_TABLE_AT))
        return 1;
    const uint32_t cluster = load_u32(buffer + 28);
    const uint32_t entries = load_u32(buffer + 32);
    const uint64_t table_end = HDS_TABLE_AT + uint64_t{entries} * 4;
    // The data start in sectors; 0 in older images, where the data follows the table.
    uint64_t data = load_u32(buffer + 48);
    if (data == 0)
        data = (table_end + HDS_SECTOR - 1) / HDS_SECTOR;
    if (data * HDS_SECTOR < table_end)
        return 1; // a table that overlaps the data: no end can be read
    hds_walk_t *h = carved_file_state<hds_walk_t>(new_file);
    h->next = HDS_TABLE_AT;
    h->table_end = table_end;
    h->end = data;
    // The data start, every entry's cluster and the extension's: below 2^64.
    h->limit = data + (uint64_t{entries} + 1) * cluster;
    h->cluster = cluster;
    h->unit = memcmp(buffer, hds_magic_ext, sizeof(hds_magic_ext)) == 0 ? cluster : 1;
    // The header extension, when there is one, fills a cluster of its own.
    const uint64_t extension = load_u64(buffer + 56);
    if (extension != 0 && extension <= UINT32_MAX && extension + cluster > h->end)
        h->end = extension + cluster;
    new_file->block_check = block_check_hds;
    new_file->final_check = final_check_expected_size;
    return 1;
}

void register_signatures_hds(format_stat_t *stat)
{
    register_signature(0, hds_magic, sizeof(hds_magic), header_check_hds, stat);
    register_signature(0, hds_magic_ext, sizeof(hds_magic_ext), header_check_hds, stat);
}

const format_desc_t format_hds = {"hds", "Parallels disk image", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_hds};

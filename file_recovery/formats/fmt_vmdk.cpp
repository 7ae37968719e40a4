// Virtual machine disks in the sparse layouts (the older COWD one and KDMV, versions 1
// to 3; 3 is the stream-optimised form that exports write): the grain fields must be
// set. A COWD disk runs until another header. A KDMV disk ends after its last grain:
// when its header names the grain directory, the directory and the grain tables it
// points to (which lie before the grains) are read as the blocks pass, and a
// compressed disk's last grain (which qemu-img writes so) is measured by its marker,
// as data that does not compress takes more than a grain; when the
// directory is written at the end of a stream, the stream's markers are followed to the
// end-of-stream marker, and the footer (a copy of the header just before it) starts no
// disk of its own.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/image_tables.h"

static const uint8_t vmdk_cowd_magic[] = {'C', 'O', 'W', 'D', 0x01, 0x00, 0x00, 0x00};
static const uint8_t vmdk_kdmv1_magic[] = {'K', 'D', 'M', 'V', 0x01, 0x00, 0x00, 0x00};
static const uint8_t vmdk_kdmv2_magic[] = {'K', 'D', 'M', 'V', 0x02, 0x00, 0x00, 0x00};
static const uint8_t vmdk_kdmv3_magic[] = {'K', 'D', 'M', 'V', 0x03, 0x00, 0x00, 0x00};

#define VMDK_SECTOR 512u
#define VMDK_GD_AT_END UINT64_MAX
#define VMDK_FLAG_COMPRESSED 0x10000u
#define VMDK_FLAG_MARKERS 0x20000u

// What the walk of the tables keeps (in the record). Directory and table entries are
// sector numbers of 32 bits.
struct vmdk_walk_t {
    uint64_t next;     // file offset of the next entry to read
    uint64_t start;    // the table being read: the directory, then the grain tables
    uint64_t end;
    uint64_t overhead; // sectors before the first grain
    uint64_t grain;    // sectors a grain
    uint32_t table_first, table_last; // the grain tables named, 0 none
    uint32_t last_grain;              // the last grain's sector, 0 none
    uint32_t table_entries;
    uint32_t last_sectors;            // sectors the last grain takes; 0 a whole grain
    uint8_t stage;                    // 0 the directory, 1 the grain tables, 2 the last grain
    uint8_t compressed;               // grains are compressed, each after its marker
};

static int vmdk_accept(carved_file_t *new_file)
{
    format_accept(new_file, "vmdk");
    new_file->min_size = 512;
    return 1;
}

int header_check_vmdk_cowd(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                           carved_file_t *new_file)
{
    uint32_t v = 0;
    if (!read_u32(buffer, buffer_size, 16, &v) || v == 0)
        return 0;
    return vmdk_accept(new_file);
}

static void vmdk_directory_entry(const uint8_t *entry, uint64_t, void *context)
{
    vmdk_walk_t *v = static_cast<vmdk_walk_t *>(context);
    const uint32_t table = load_u32(entry);
    if (table == 0)
        return;
    if (v->table_first == 0 || table < v->table_first)
        v->table_first = table;
    if (table > v->table_last)
        v->table_last = table;
}

static void vmdk_table_entry(const uint8_t *entry, uint64_t, void *context)
{
    vmdk_walk_t *v = static_cast<vmdk_walk_t *>(context);
    const uint32_t grain = load_u32(entry);
    if (grain > v->last_grain)
        v->last_grain = grain;
}

// The disk's end: its last grain's, or the end of its metadata without a grain.
static int vmdk_walk_done(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const vmdk_walk_t *v = carved_file_state<vmdk_walk_t>(file);
    uint64_t sectors = v->overhead;
    const uint64_t last = v->last_sectors > v->grain ? v->last_sectors : v->grain;
    if (v->last_grain != 0 && v->last_grain + last > sectors)
        sectors = v->last_grain + last;
    expected_size_pair(file, &format_vmdk, sectors * VMDK_SECTOR);
    return block_check_expected_size(buffer, buffer_size, file);
}

// A compressed grain takes its marker (sector, then the data's length) and its data, to a
// whole sector. A length that would take more than two grains is no grain's.
static int vmdk_last_grain(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    vmdk_walk_t *v = carved_file_state<vmdk_walk_t>(file);
    const block_window_t w = block_window(buffer, buffer_size, file);
    const uint64_t at = uint64_t{v->last_grain} * VMDK_SECTOR;
    if (w.holds(at, 12)) {
        const uint64_t sectors = (uint64_t{12} + load_u32(w.at(at) + 8) + VMDK_SECTOR - 1) / VMDK_SECTOR;
        if (sectors <= 2 * v->grain)
            v->last_sectors = static_cast<uint32_t>(sectors);
    } else if (!w.before(at)) {
        return DC_CONTINUE;
    }
    return vmdk_walk_done(buffer, buffer_size, file);
}

static int block_check_vmdk_tables(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    vmdk_walk_t *v = carved_file_state<vmdk_walk_t>(file);
    if (v->stage == 2)
        return vmdk_last_grain(buffer, buffer_size, file);
    const block_window_t w = block_window(buffer, buffer_size, file);
    const table_walk_t t =
        table_walk(w, v->start, v->end, 4, &v->next, v->stage == 0 ? vmdk_directory_entry : vmdk_table_entry, v);
    if (t == TABLE_MORE)
        return DC_CONTINUE;
    if (t == TABLE_LOST)
        return image_no_end(file);
    if (v->stage == 1 && v->compressed && v->last_grain != 0) {
        v->stage = 2;
        return vmdk_last_grain(buffer, buffer_size, file);
    }
    if (v->stage == 1 || v->table_first == 0)
        return vmdk_walk_done(buffer, buffer_size, file);
    // The grain tables lie one after the other: from the first named to the last's end.
    v->stage = 1;
    v->start = uint64_t{v->table_first} * VMDK_SECTOR;
    v->end = uint64_t{v->table_last} * VMDK_SECTOR + uint64_t{v->table_entries} * 4;
    v->next = v->start;
    return block_check_vmdk_tables(buffer, buffer_size, file);
}

// One marker of a stream at the cursor: a grain (its compressed bytes follow, to a
// whole sector), a table, directory or footer (its sectors follow the marker's own),
// or the end of the stream, after which the disk ends.
static int vmdk_marker_step(const uint8_t *marker, uint64_t *cursor, carved_file_t *)
{
    const uint64_t value = load_u64(marker);
    const uint32_t size = load_u32(marker + 8);
    if (size != 0) {
        const uint64_t bytes = (uint64_t{12} + size + VMDK_SECTOR - 1) / VMDK_SECTOR * VMDK_SECTOR;
        return cursor_advance(cursor, bytes) ? DC_CONTINUE : DC_STOP;
    }
    const uint32_t type = load_u32(marker + 12);
    if (type == 0) {
        cursor_advance(cursor, VMDK_SECTOR);
        return DC_STOP;
    }
    if (type > 3 || value > (UINT64_MAX / VMDK_SECTOR) - 1)
        return DC_STOP;
    return cursor_advance(cursor, (value + 1) * VMDK_SECTOR) ? DC_CONTINUE : DC_STOP;
}

static int block_check_vmdk_stream(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return cursor_walk(buffer, buffer_size, file, 16, vmdk_marker_step);
}

// Chooses how the disk's end is read, when the header's fields allow it.
static void vmdk_walk_start(const uint8_t *buffer, carved_file_t *file)
{
    const uint32_t version = load_u32(buffer + 4);
    const uint32_t flags = load_u32(buffer + 8);
    const uint64_t capacity = load_u64(buffer + 12);
    const uint64_t grain = load_u64(buffer + 20);
    const uint32_t table_entries = load_u32(buffer + 44);
    const uint64_t directory = load_u64(buffer + 56);
    const uint64_t overhead = load_u64(buffer + 64);
    if (grain == 0 || grain > UINT32_MAX || table_entries == 0 || overhead > UINT32_MAX)
        return;
    if (directory == VMDK_GD_AT_END) {
        if (version != 3 || (flags & VMDK_FLAG_MARKERS) == 0)
            return;
        file->expected_size = overhead * VMDK_SECTOR;
        file->block_check = block_check_vmdk_stream;
        file->final_check = final_check_expected_size;
        return;
    }
    const uint64_t grains = capacity / grain + (capacity % grain != 0);
    const uint64_t directory_entries = grains / table_entries + (grains % table_entries != 0);
    if (directory == 0 || directory > UINT32_MAX || directory_entries > UINT32_MAX)
        return;
    vmdk_walk_t *v = carved_file_state<vmdk_walk_t>(file);
    v->start = directory * VMDK_SECTOR;
    v->end = v->start + directory_entries * 4;
    v->next = v->start;
    v->overhead = overhead;
    v->grain = grain;
    v->table_entries = table_entries;
    v->compressed = (flags & VMDK_FLAG_COMPRESSED) != 0;
    file->block_check = block_check_vmdk_tables;
    file->final_check = final_check_expected_size;
}

int header_check_vmdk_kdmv(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                           carved_file_t *new_file)
{
    uint32_t entries = 0;
    uint32_t grain = 0;
    // The product in 64 bits: in 32 it can wrap to zero.
    if (!read_u32(buffer, buffer_size, 44, &entries) || !read_u32(buffer, buffer_size, 20, &grain) ||
        uint64_t{entries} * grain == 0 || !in_bounds(buffer_size, 0, 72))
        return 0;
    // A stream's footer repeats its header.
    if (in_progress != nullptr && in_progress->block_check == block_check_vmdk_stream)
        return 0;
    vmdk_accept(new_file);
    vmdk_walk_start(buffer, new_file);
    return 1;
}

void register_signatures_vmdk(format_stat_t *stat)
{
    register_signature(0, vmdk_cowd_magic, sizeof(vmdk_cowd_magic), header_check_vmdk_cowd, stat);
    register_signature(0, vmdk_kdmv1_magic, sizeof(vmdk_kdmv1_magic), header_check_vmdk_kdmv, stat);
    register_signature(0, vmdk_kdmv2_magic, sizeof(vmdk_kdmv2_magic), header_check_vmdk_kdmv, stat);
    register_signature(0, vmdk_kdmv3_magic, sizeof(vmdk_kdmv3_magic), header_check_vmdk_kdmv, stat);
}

const format_desc_t format_vmdk = {"vmdk", "VMWare", 0, 2199023255552ull, 1, 1, register_signatures_vmdk};

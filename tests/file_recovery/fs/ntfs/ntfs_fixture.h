#pragma once
// NTFS fixtures for the tests: the committed images as memory disks, the partition
// record of the volume in them, the files that were put there, and record patching.
#include "file_recovery/fs/ntfs/ntfs.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ntfstest {

// The volume of the undelete fixture starts 1 MiB into its MBR disk image.
constexpr uint64_t kMbrVolumeOffset = 1 << 20;

// The MBR disk image, or only its volume (from byte 1 MiB on).
disk_dev_t *undelete_disk(bool with_mbr);
// The base fixture's volume (ntfs.img).
disk_dev_t *base_disk();
// The partition record of an NTFS volume at `offset` of a disk, as the recogniser
// fills it.
part_rec_t ntfs_partition(disk_dev_t *disk, uint64_t offset);

// The files put on the undelete fixture: path from the root ("/a/b/x.txt", named
// streams as "/streams.txt:meta") to bytes.
std::map<std::string, std::vector<uint8_t>> undelete_files();
// The deleted ones among them, and the one the scan must not list (compressed).
std::set<std::string> undelete_deleted();
// The base fixture's files (tests/fixtures/src/tree), and its deleted ones.
std::map<std::string, std::vector<uint8_t>> base_files();
std::set<std::string> base_deleted();

// A volume mounted into a context of its own for one test, with a list for the scan;
// everything is released at the end.
struct mounted_t {
    disk_dev_t *disk;
    part_rec_t part;
    dir_ctx_t ctx{};
    list_head_t found;
    int open_result;
    mounted_t(disk_dev_t *d, uint64_t offset);
    ~mounted_t();
    struct _ntfs_volume *volume() const { return ntfs_volume_of_ctx(&ctx); }
    // The scan into `found`; the names it listed.
    std::set<std::string> scan();
};

// Every entry of the live tree, walked with the context's read_dir: "/path" to entry.
struct listed_t {
    uint32_t inode;
    uint32_t mode;
    uint64_t size;
    uint32_t status;
};
std::map<std::string, listed_t> walk_live_tree(disk_dev_t *disk, const part_rec_t *part, dir_ctx_t *ctx);

// Frees the entries of a list (and their names).
void free_entries(list_head_t *list);
// The entries of a list by name.
std::map<std::string, file_entry_t *> entries_by_name(list_head_t *list);

// Raw records inside an image. Each record is found by its number (the record header
// holds it), so a fragmented master file table doesn't matter.
struct record_ref_t {
    uint64_t offset; // byte offset of the record in the disk image
    uint32_t size;
};
record_ref_t find_record(const std::vector<uint8_t> &image, uint64_t volume_offset, uint32_t number);
// Record number of a file's record, found by its name in the image ($FILE_NAME).
uint32_t find_record_by_name(const std::vector<uint8_t> &image, uint64_t volume_offset, const std::u16string &name);
// The record without its fix-up (as the file system sees it), and back.
std::vector<uint8_t> read_fixed_record(const std::vector<uint8_t> &image, const record_ref_t &ref);
void write_fixed_record(std::vector<uint8_t> &image, const record_ref_t &ref, const std::vector<uint8_t> &record);
// Offset of the first attribute of a type in a fixed-up record (0xFFFFFFFF: the end
// marker), or 0.
uint32_t attribute_offset(const std::vector<uint8_t> &record, uint32_t type);

} // namespace ntfstest

/*
 * Builds NTFS test volumes from fixture images and supplies the files they are known to hold.
 * Images are read once and cached; undelete_disk and base_disk wrap them in memory disks,
 * ntfs_partition describes the volume, and mounted_t opens a folder context, collects deleted
 * entries on scan() and tears everything down in reverse. undelete_files and base_files read the
 * source trees, with stream files keyed as name:stream. The raw helpers find MFT records in image
 * bytes, undo and redo their update-sequence fix-ups, and walk attributes, so tests can edit
 * records directly.
 */
#include "ntfs_fixture.h"

#include "file_recovery/fs/ntfs/ntfs.h"
#include "support/fixtures.h"
#include "support/mem_disk.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace ntfstest {

namespace fs = std::filesystem;

// An unpacked fixture image, read once per test program (whole-file reads, which stay
// quick in the sanitizer build).
static const std::vector<uint8_t> &image_bytes(const std::string &name)
{
    // The cache lasts for the whole program. std::map never moves its elements, so returned
    // references stay valid. A missing file or short read is cached as empty and never retried.
    static std::map<std::string, std::vector<uint8_t>> loaded;
    auto it = loaded.find(name);
    if (it != loaded.end())
        return it->second;
    std::vector<uint8_t> &bytes = loaded[name];
    std::string path = testsupport::fixture_image_file(name);
    FILE *f = fopen(path.c_str(), "rb");
    if (f != nullptr) {
        bytes.resize(fs::file_size(path));
        if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
            bytes.clear();
        fclose(f);
    }
    return bytes;
}

disk_dev_t *undelete_disk(bool with_mbr)
{
    // Without the MBR, the first kMbrVolumeOffset bytes are dropped so the volume starts at offset
    // 0.
    const std::vector<uint8_t> &bytes = image_bytes("ntfs-undelete-mbr");
    if (with_mbr)
        return testsupport::mem_disk_new(bytes);
    return testsupport::mem_disk_new(
        std::vector<uint8_t>(bytes.begin() + static_cast<long>(kMbrVolumeOffset), bytes.end()));
}

disk_dev_t *base_disk()
{
    return testsupport::mem_disk_new(image_bytes("ntfs"));
}

part_rec_t ntfs_partition(disk_dev_t *disk, uint64_t offset)
{
    part_rec_t part{};
    part.part_offset = offset;
    // The engine's own recogniser fills in the rest from the boot sector; a volume it
    // doesn't take gets what the tests need by hand.
    if (check_NTFS(disk, &part, 0) != 0) {
        part.part_offset = offset;
        part.part_size = disk->disk_size - offset;
        part.upart_type = 32;
    }
    return part;
}

static void read_tree(const fs::path &root, const std::string &prefix, std::map<std::string, std::vector<uint8_t>> *out)
{
    // Keys are the prefix plus the path relative to root with forward slashes:
    // root/Documents/report.txt becomes "/Documents/report.txt".
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file())
            (*out)[prefix + fs::relative(e.path(), root).generic_string()] = testsupport::read_file(e.path().string());
    }
}

std::map<std::string, std::vector<uint8_t>> undelete_files()
{
    std::map<std::string, std::vector<uint8_t>> files;
    fs::path src = testsupport::fixture_path("src/ntfs_undelete");
    read_tree(src / "tree", "/", &files);
    std::map<std::string, std::vector<uint8_t>> streams;
    read_tree(src / "streams", "/", &streams);
    // Splits at the last dot, so the stream file d/streams.txt.meta becomes "/d/streams.txt:meta".
    for (auto &[name, bytes] : streams) {
        size_t dot = name.rfind('.');
        files[name.substr(0, dot) + ":" + name.substr(dot + 1)] = bytes;
    }
    return files;
}

std::set<std::string> undelete_deleted()
{
    return {"/d/small.txt",        "/d/five.bin",           "/d/frag.bin",
            "/a/b/y.txt",          "/rootdel.txt",          "/d/streams.txt",
            "/d/streams.txt:meta", "/d/删除的文件.txt", "/packed/comp_del.txt"};
}

std::map<std::string, std::vector<uint8_t>> base_files()
{
    std::map<std::string, std::vector<uint8_t>> files;
    read_tree(testsupport::fixture_path("src/tree"), "/", &files);
    return files;
}

std::set<std::string> base_deleted()
{
    return {"/Documents/deleted_note.txt", "/Pictures/gone.jpg", "/OldFolder/old.txt"};
}

void free_entries(list_head_t *list)
{
    // The safe iteration is needed because each node is unlinked and freed inside the loop; both
    // the name and the entry are released with free.
    list_for_each_safe(node, next, list)
    {
        file_entry_t *e = FILE_ENTRY(node);
        list_unlink(node);
        free(e->name);
        free(e);
    }
}

std::map<std::string, file_entry_t *> entries_by_name(list_head_t *list)
{
    std::map<std::string, file_entry_t *> out;
    list_for_each(node, list)
    {
        file_entry_t *e = FILE_ENTRY(node);
        // A name that appears twice keeps the later entry.
        out[e->name] = e;
    }
    return out;
}

// The list is initialised before the open, so the destructor can free it whatever the open
// returned.
mounted_t::mounted_t(disk_dev_t *d, uint64_t offset) : disk(d), part(ntfs_partition(d, offset))
{
    list_init(&found);
    open_result = ntfs_dir_open(disk, &part, &ctx, 0);
}

mounted_t::~mounted_t()
{
    free_entries(&found);
    ntfs_dir_close(&ctx);
    disk->clean(disk);
}

std::set<std::string> mounted_t::scan()
{
    // Deleted entries are appended to found; the returned set holds their full names.
    ntfs_scan_deleted(volume(), &found, nullptr);
    std::set<std::string> names;
    for (const auto &[n, e] : entries_by_name(&found))
        names.insert(n);
    return names;
}

// Depth-first over live folders, skipping any folder read_dir fails on. An inode is marked seen
// before its children, so a folder reached twice is walked once. "." and ".." are skipped, and
// mode 0x4000 in the 0xF000 bits marks a folder.
static void walk(disk_dev_t *disk, const part_rec_t *part, dir_ctx_t *ctx, uint32_t inode, const std::string &path,
                 std::set<uint32_t> *seen, std::map<std::string, listed_t> *out)
{
    list_head_t list;
    list_init(&list);
    if (ctx->read_dir(disk, part, ctx, inode, &list) != 0)
        return;
    seen->insert(inode);
    list_for_each(node, &list)
    {
        file_entry_t *e = FILE_ENTRY(node);
        std::string name = e->name;
        if (name == "." || name == "..")
            continue;
        std::string full = path + "/" + name;
        (*out)[full] = {e->inode, e->mode, e->size, e->status};
        if ((e->mode & 0xF000) == 0x4000 && seen->count(e->inode) == 0)
            walk(disk, part, ctx, e->inode, full, seen, out);
    }
    free_entries(&list);
}

std::map<std::string, listed_t> walk_live_tree(disk_dev_t *disk, const part_rec_t *part, dir_ctx_t *ctx)
{
    std::map<std::string, listed_t> out;
    std::set<uint32_t> seen;
    // Starts at the context's start inode with an empty path, so children get "/name", then
    // "/name/child".
    walk(disk, part, ctx, ctx->start_inode, "", &seen, &out);
    return out;
}

static uint32_t le32(const uint8_t *p)
{
    // The top byte is widened to uint32_t before the 24-bit shift, so a set high bit can't
    // overflow int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

static uint16_t le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

static uint32_t record_size_of(const std::vector<uint8_t> &image, uint64_t volume_offset)
{
    const uint8_t *boot = image.data() + volume_offset;
    // Boot byte 64 is signed: positive counts clusters per record, negative n means 2^-n bytes. A
    // cluster is bytes per sector (offset 11) times sectors per cluster (offset 13). -10 gives
    // 1024 bytes; 1 with 512 * 8 gives 4096.
    int8_t per = static_cast<int8_t>(boot[64]);
    uint32_t cluster = le16(boot + 11) * boot[13];
    return per > 0 ? static_cast<uint32_t>(per) * cluster : 1u << -per;
}

record_ref_t find_record(const std::vector<uint8_t> &image, uint64_t volume_offset, uint32_t number)
{
    uint32_t size = record_size_of(image, volume_offset);
    // Tries every 512-byte step for the "FILE" magic and the record number at offset 44; {0, 0}
    // when none matches.
    for (uint64_t at = volume_offset; at + size <= image.size(); at += 512) {
        if (memcmp(image.data() + at, "FILE", 4) == 0 && le32(image.data() + at + 44) == number)
            return {at, size};
    }
    return {0, 0};
}

std::vector<uint8_t> read_fixed_record(const std::vector<uint8_t> &image, const record_ref_t &ref)
{
    std::vector<uint8_t> rec(image.begin() + static_cast<long>(ref.offset),
                             image.begin() + static_cast<long>(ref.offset + ref.size));
    // The update-sequence array offset is at 4 and its count at 6. For each sector i from 1, the
    // saved entry i goes back over the sector's last two bytes: a 1024-byte record with count 3
    // restores bytes 510 and 1022.
    uint16_t usa = le16(rec.data() + 4);
    uint16_t count = le16(rec.data() + 6);
    for (uint32_t i = 1; i < count; i++)
        memcpy(rec.data() + i * 512 - 2, rec.data() + usa + 2 * i, 2);
    return rec;
}

void write_fixed_record(std::vector<uint8_t> &image, const record_ref_t &ref, const std::vector<uint8_t> &record)
{
    std::vector<uint8_t> rec = record;
    uint16_t usa = le16(rec.data() + 4);
    uint16_t count = le16(rec.data() + 6);
    // The reverse of a read: each sector's last two bytes are saved into entry i, then the
    // sequence number (entry 0) is stamped over them.
    for (uint32_t i = 1; i < count; i++) {
        memcpy(rec.data() + usa + 2 * i, rec.data() + i * 512 - 2, 2);
        memcpy(rec.data() + i * 512 - 2, rec.data() + usa, 2);
    }
    memcpy(image.data() + ref.offset, rec.data(), rec.size());
}

uint32_t attribute_offset(const std::vector<uint8_t> &record, uint32_t type)
{
    // The first attribute offset is at 20, and each attribute's length is at +4. The end marker or
    // a zero length stops the walk with 0, which no attribute can start at.
    uint32_t at = le16(record.data() + 20);
    while (at + 8 <= record.size()) {
        uint32_t t = le32(record.data() + at);
        if (t == type)
            return at;
        uint32_t len = le32(record.data() + at + 4);
        if (t == 0xFFFFFFFFu || len == 0)
            return 0;
        at += len;
    }
    return 0;
}

uint32_t find_record_by_name(const std::vector<uint8_t> &image, uint64_t volume_offset, const std::u16string &name)
{
    uint32_t size = record_size_of(image, volume_offset);
    for (uint64_t at = volume_offset; at + size <= image.size(); at += 512) {
        if (memcmp(image.data() + at, "FILE", 4) != 0)
            continue;
        std::vector<uint8_t> rec = read_fixed_record(image, {at, size});
        uint32_t a = le16(rec.data() + 20);
        // Reads the type 0x30 attributes, taking the value offset at +20. Within the value, the
        // name length in characters is at 64 and the UTF-16 name starts at 66. On a match, the
        // record number at 44 is returned.
        while (a + 24 <= rec.size() && le32(rec.data() + a) != 0xFFFFFFFFu && le32(rec.data() + a + 4) != 0) {
            if (le32(rec.data() + a) == 0x30) {
                const uint8_t *v = rec.data() + a + le16(rec.data() + a + 20);
                if (v[64] == name.size() && memcmp(v + 66, name.data(), 2 * name.size()) == 0)
                    return le32(rec.data() + 44);
            }
            a += le32(rec.data() + a + 4);
        }
    }
    return 0;
}

} // namespace ntfstest

/*
 * Builds the shared test helpers: walk_disk attaches a write spy to the disk, sets up one
 * partition record spanning the whole disk, points a folder context at the shared run control and
 * at the walk's own list, then opens and collects in a single call. The returned walked_t serves
 * the collected entries as plain values, finds one by full path, and copy_all copies each entry
 * through the same context. Its destructor frees the list, closes the context and cleans the disk.
 * read_bytes and read_image load files in one read.
 */
#include "listing_support.h"

#include "file_recovery/fs/fs_opener.h"
#include "file_recovery/partition/part_list.h"
#include "support/fixtures.h"
#include "support/mem_disk.h"
#include "support/table_records.h"
#include "support/test_disks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace listing {

// Every walk reads this one flag, so a test that sets it to stop must set it back to run before
// the next walk.
std::atomic<int32_t> run_control{RUN_CONTROL_RUN};

// The entries are freed first; close is called only after a successful open, and the disk, owned
// by the walk, is cleaned last.
walked_t::~walked_t()
{
    free_entry_list(&found);
    if (ctx.close != nullptr && open_result == 0)
        ctx.close(&ctx);
    if (disk != nullptr)
        disk->clean(disk);
}

// Counts the pwrite calls the spy attached in walk_disk has seen, from open through every copy.
uint64_t walked_t::writes() const
{
    return testsupport::disk_spy_writes(disk);
}

std::vector<listed_t> walked_t::entries() const
{
    // Entries are copied out as values; the path is the entry's full name, such as
    // "/Documents/report.txt".
    std::vector<listed_t> out;
    list_for_each(pos, &found) {
        const file_entry_t *e = FILE_ENTRY(pos);
        out.push_back({e->name, e->size, e->mtime, e->status, e->inode, e->flags});
    }
    return out;
}

// Linear scan comparing the whole path; the first match wins, nullptr when none. The pointer lives
// as long as the walked_t.
const file_entry_t *walked_t::find(const std::string &path) const
{
    list_for_each(pos, &found) {
        if (path == FILE_ENTRY(pos)->name)
            return FILE_ENTRY(pos);
    }
    return nullptr;
}

std::unique_ptr<walked_t> walk_disk(disk_dev_t *disk, uint32_t upart_type, int mode, const part_table_t *table,
                                    uint32_t type_code)
{
    // Kept on the heap because the list head points to itself; moving a walked_t would break the
    // empty list.
    auto w = std::make_unique<walked_t>();
    w->disk = disk;
    // Attached before any read, so writes() counts everything done during open and copy.
    testsupport::disk_spy_attach(disk);
    reset_partition(&w->partition, table != nullptr ? table : &arch_none);
    w->partition.upart_type = upart_type;
    w->partition.part_size = disk->disk_size;
    // The type code goes only into the field of the matching table; with no table it is ignored.
    if (table == &arch_i386)
        w->partition.part_type_i386 = type_code;
    else if (table == &arch_sun)
        w->partition.part_type_sun = type_code;
    else if (table == &arch_mac)
        w->partition.part_type_mac = type_code;
    // Collected entries land straight in w->found, which the destructor frees.
    w->ctx.result_list = &w->found;
    w->ctx.recovery_mode = mode;
    w->ctx.run_control = &run_control;
    // The result is stored, not checked; each caller asserts it is 0.
    w->open_result = dir_open_and_collect(disk, &w->partition, &w->ctx);
    return w;
}

std::vector<uint8_t> read_image(const std::string &image, size_t most)
{
    return read_bytes(testsupport::fixture_image_file(image), most);
}

std::vector<uint8_t> read_bytes(const std::string &path, size_t most)
{
    std::vector<uint8_t> bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return bytes;
    fseek(f, 0, SEEK_END);
    // The size is capped at most: a 10 MiB file with most 512 yields its first 512 bytes. A short
    // read empties the vector, so a missing file and a failed read both come back empty.
    bytes.resize(std::min(size_t(ftell(f)), most));
    fseek(f, 0, SEEK_SET);
    if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
        bytes.clear();
    fclose(f);
    return bytes;
}

std::unique_ptr<walked_t> walk_fixture(const std::string &image, uint32_t upart_type, int mode)
{
    return walk_disk(testsupport::file_disk_new(testsupport::fixture_image_file(image)), upart_type, mode);
}

std::map<std::string, int> copy_all(walked_t &w, const std::string &root)
{
    std::map<std::string, int> results;
    list_for_each(pos, &w.found) {
        const file_entry_t *e = FILE_ENTRY(pos);
        std::string name = e->name;
        // The folder is root plus everything before the last slash: "/Documents/report.txt" under
        // "/tmp/x" gives "/tmp/x/Documents", and "/readme.txt" gives root itself.
        std::string folder = root + name.substr(0, name.rfind('/'));
        // output_folder points into the local string, so it is cleared after each copy.
        w.ctx.output_folder = folder.data();
        // Keyed by path; if a path repeats, the last result is kept.
        results[name] = w.ctx.copy_file(w.disk, &w.partition, &w.ctx, e);
        w.ctx.output_folder = nullptr;
    }
    return results;
}

void use_utc()
{
    // Overwrites TZ, then calls tzset so later local-time conversions use UTC.
    setenv("TZ", "UTC", 1);
    tzset();
}

} // namespace listing

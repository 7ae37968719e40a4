/*
 * Provides a read-only disk_dev_t over bytes in memory and unpacks gzip fixture images into the
 * build tree. mem_disk_new allocates the disk and a private mem_disk_data_t, stores the data in
 * disk->data, and points the disk's callbacks at the functions here. The accessors reach that same
 * data through data_of, and clean() frees the data, the device name and the disk.
 */
#include "support/mem_disk.h"

#include "support/fixtures.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <unistd.h>

namespace testsupport {

namespace {

// State behind disk->data: the disk's own copy of the bytes, and a count of pread calls.
struct mem_disk_data_t {
    std::vector<uint8_t> bytes;
    uint64_t reads = 0;
};

mem_disk_data_t *data_of(disk_dev_t *disk)
{
    return static_cast<mem_disk_data_t *>(disk->data);
}

int32_t mem_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    mem_disk_data_t *d = data_of(disk);
    d->reads++;
    // The whole buffer is zeroed first, so a read past the end gets zeros after the real bytes.
    // With 100 bytes, a count of 512 at offset 0 copies 100 bytes and returns 100.
    memset(buffer, 0, count);
    if (offset >= d->bytes.size())
        return 0;
    uint64_t n = std::min<uint64_t>(count, d->bytes.size() - offset);
    memcpy(buffer, d->bytes.data() + offset, n);
    return static_cast<int32_t>(n);
}

int32_t mem_pwrite(disk_dev_t *, const void *, uint32_t, uint64_t)
{
    // Every write fails, which makes the disk read-only.
    return -1;
}

int32_t mem_sync(disk_dev_t *)
{
    return 0;
}

const char *mem_description(disk_dev_t *disk)
{
    snprintf(disk->long_description_text, sizeof(disk->long_description_text), "Memory disk %s", disk->device);
    return disk->long_description_text;
}

const char *mem_description_short(disk_dev_t *disk)
{
    snprintf(disk->short_description_text, sizeof(disk->short_description_text), "Memory disk %s", disk->device);
    return disk->short_description_text;
}

void mem_clean(disk_dev_t *disk)
{
    // Each block is released the way mem_disk_new allocated it: the data with delete, the strdup'd
    // name and the calloc'd disk with free.
    delete data_of(disk);
    free(disk->device);
    free(disk);
}

} // namespace

disk_dev_t *mem_disk_new(const std::vector<uint8_t> &bytes, uint32_t sector_size)
{
    auto *disk = static_cast<disk_dev_t *>(calloc(1, sizeof(disk_dev_t)));
    auto *d = new mem_disk_data_t;
    d->bytes = bytes;
    disk->data = d;
    disk->device = strdup("\\\\.\\M:");
    disk->sector_size = sector_size;
    disk->disk_size = bytes.size();
    disk->real_size = bytes.size();
    disk->heads_per_cylinder = 255;
    disk->sectors_per_head = 63;
    // Adds one cylinder beyond the whole ones so that a partial cylinder is counted. At 512-byte
    // sectors, 1 MiB is 2048 sectors and 0 whole cylinders of 16065, which gives 1.
    disk->cylinders = static_cast<uint32_t>(bytes.size() / sector_size / (255 * 63)) + 1;
    disk->unit = 2;
    disk->description = mem_description;
    disk->description_short = mem_description_short;
    disk->pread = mem_pread;
    disk->pwrite = mem_pwrite;
    disk->sync = mem_sync;
    disk->clean = mem_clean;
    return disk;
}

std::vector<uint8_t> &mem_disk_bytes(disk_dev_t *disk)
{
    return data_of(disk)->bytes;
}

uint64_t mem_disk_read_count(disk_dev_t *disk)
{
    return data_of(disk)->reads;
}

std::string fixture_image_file(const std::string &name)
{
    // The static mutex keeps threads of this process from unpacking at the same time. Other
    // processes are kept apart by the per-process temporary name and the rename.
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    std::filesystem::path dir = std::filesystem::path(RECOVERY_BINARY_DIR) / "fixture_images";
    std::filesystem::path out = dir / (name + ".img");
    std::string gz = fixture_path("images/" + name + ".img.gz");
    // The unpacked image is reused when it is at least as new as the gzip; a newer gzip makes it
    // unpack again.
    if (std::filesystem::exists(out) &&
        std::filesystem::last_write_time(out) >= std::filesystem::last_write_time(gz))
        return out.string();
    std::filesystem::create_directories(dir);
    gzFile in = gzopen(gz.c_str(), "rb");
    // A missing or unreadable gzip gives an empty path.
    if (in == nullptr)
        return "";
    std::filesystem::path tmp = out;
    tmp += ".part" + std::to_string(getpid());
    FILE *f = fopen(tmp.c_str(), "wb");
    std::vector<char> buf(1 << 20);
    int n;
    while ((n = gzread(in, buf.data(), static_cast<unsigned>(buf.size()))) > 0)
        fwrite(buf.data(), 1, static_cast<size_t>(n), f);
    gzclose(in);
    fclose(f);
    std::filesystem::rename(tmp, out); // atomic for tests running side by side
    return out.string();
}

disk_dev_t *fixture_image_disk(const std::string &name, uint32_t sector_size)
{
    std::string path = fixture_image_file(name);
    // mem_disk_new copies these bytes, so reads and changes through the disk never touch the
    // unpacked file.
    return mem_disk_new(read_file(path), sector_size);
}

} // namespace testsupport

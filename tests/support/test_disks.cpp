/*
 * Builds test disks, plus a spy that can wrap any disk. The spy keeps each disk's original pread,
 * pwrite and clean in a map keyed by the disk pointer and guarded by one mutex. Its wrappers
 * record each read's offset and count, or count each write, before calling through. Cleaning the
 * disk erases its record and then calls the original clean. The file disk keeps its open
 * descriptor in the data pointer, and failing_disk_new reuses an empty memory disk with its size
 * and pread replaced.
 */
#include "support/test_disks.h"

#include "support/mem_disk.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

struct spy_t {
    int32_t (*pread)(disk_dev_t *, void *, uint32_t, uint64_t);
    int32_t (*pwrite)(disk_dev_t *, const void *, uint32_t, uint64_t);
    void (*clean)(disk_dev_t *);
    std::vector<disk_read_t> reads;
    uint64_t writes = 0;
};

std::mutex g_mutex;
std::map<disk_dev_t *, spy_t> g_spies;

spy_t &spy_of(disk_dev_t *disk)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // at() throws std::out_of_range for a disk with no spy. The reference is used after the lock
    // is released; std::map nodes stay in place when other keys are added or removed.
    return g_spies.at(disk);
}

int32_t spy_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    spy_t &s = spy_of(disk);
    s.reads.push_back({offset, count});
    return s.pread(disk, buffer, count, offset);
}

int32_t spy_pwrite(disk_dev_t *disk, const void *buffer, uint32_t count, uint64_t offset)
{
    spy_t &s = spy_of(disk);
    s.writes++;
    return s.pwrite(disk, buffer, count, offset);
}

void spy_clean(disk_dev_t *disk)
{
    // The original clean is taken and the record erased first, so the record is gone before the
    // disk is cleaned.
    void (*clean)(disk_dev_t *);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        clean = g_spies.at(disk).clean;
        g_spies.erase(disk);
    }
    clean(disk);
}

int32_t failing_pread(disk_dev_t *, void *buffer, uint32_t count, uint64_t)
{
    memset(buffer, 0, count);
    return -1;
}

int fd_of(disk_dev_t *disk)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(disk->data));
}

int32_t file_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    memset(buffer, 0, count);
    // pread takes a signed off_t, so larger offsets fail. Past the file's end, pread returns 0 and
    // leaves the buffer zeroed.
    if (offset > static_cast<uint64_t>(INT64_MAX))
        return -1;
    ssize_t n = pread(fd_of(disk), buffer, count, static_cast<off_t>(offset));
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

int32_t file_pwrite(disk_dev_t *, const void *, uint32_t, uint64_t)
{
    return -1;
}

int32_t file_sync(disk_dev_t *)
{
    return 0;
}

void file_clean(disk_dev_t *disk)
{
    close(fd_of(disk));
    free(disk->device);
    free(disk);
}

} // namespace

disk_dev_t *file_disk_new(const std::string &path, uint32_t sector_size)
{
    int fd = open(path.c_str(), O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    auto *disk = static_cast<disk_dev_t *>(calloc(1, sizeof(disk_dev_t)));
    disk->data = reinterpret_cast<void *>(static_cast<intptr_t>(fd));
    disk->device = strdup(path.c_str());
    disk->sector_size = sector_size;
    disk->disk_size = static_cast<uint64_t>(st.st_size);
    disk->real_size = disk->disk_size;
    disk->heads_per_cylinder = 255;
    disk->sectors_per_head = 63;
    disk->cylinders = static_cast<uint32_t>(disk->disk_size / sector_size / (255 * 63)) + 1;
    disk->unit = 2;
    disk->pread = file_pread;
    disk->pwrite = file_pwrite;
    disk->sync = file_sync;
    disk->clean = file_clean;
    return disk;
}

void disk_spy_attach(disk_dev_t *disk)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The originals are saved before the wrappers go in, so each wrapper calls the disk's own
        // routine.
        g_spies[disk] = spy_t{disk->pread, disk->pwrite, disk->clean, {}, 0};
    }
    disk->pread = spy_pread;
    disk->pwrite = spy_pwrite;
    disk->clean = spy_clean;
}

const std::vector<disk_read_t> &disk_spy_reads(disk_dev_t *disk)
{
    return spy_of(disk).reads;
}

uint64_t disk_spy_writes(disk_dev_t *disk)
{
    return spy_of(disk).writes;
}

disk_dev_t *failing_disk_new(uint64_t size, uint32_t sector_size)
{
    disk_dev_t *disk = mem_disk_new({}, sector_size);
    // Only the sizes and pread are replaced; the memory disk's other routines stay as they were.
    disk->disk_size = size;
    disk->real_size = size;
    disk->pread = failing_pread;
    return disk;
}

disk_dev_t geometry_record(uint64_t real_size, uint32_t c, uint32_t h, uint32_t s, uint32_t ss)
{
    disk_dev_t d;
    // Zeroed so that every field not set here, pread and clean included, is null or 0.
    memset(&d, 0, sizeof(d));
    d.device = const_cast<char *>("\\\\.\\T:");
    d.real_size = real_size;
    d.cylinders = c;
    d.heads_per_cylinder = h;
    d.sectors_per_head = s;
    d.sector_size = ss;
    return d;
}

} // namespace testsupport

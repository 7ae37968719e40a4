/*
 * Implements the disk record's callbacks over a sparse map of 64 KiB pieces keyed by piece number.
 * A piece is allocated zero-filled on the first write that touches it, and a read of an absent
 * piece yields zeros. writable_disk_new hangs a writable_data_t off disk->data, where every
 * callback and helper finds it through data_of. Reads and writes are clipped to disk_size by
 * inside(), and the pread/pwrite callbacks count them in the stats. The test helpers go through
 * the same copy_range without touching the stats. rw_clean frees the data, the device name and the
 * record.
 */
#include "support/writable_disk.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr uint64_t PIECE = 64 * 1024;

struct writable_data_t {
    std::map<uint64_t, std::vector<uint8_t>> pieces; // by piece number
    bool refuse_writes = false;
    bool log_reads = false;
    writable_disk_stats_t stats;
    std::vector<std::pair<uint64_t, uint32_t>> read_log;
};

writable_data_t *data_of(disk_dev_t *disk)
{
    return static_cast<writable_data_t *>(disk->data);
}

// Copies [offset, offset + count) out of (or, with `in`, into) the pieces; the caller
// keeps the range inside the disk.
void copy_range(writable_data_t *d, uint64_t offset, uint8_t *out, const uint8_t *in, uint64_t count)
{
    // Splits the range at piece boundaries. For example, offset 65530 with count 10 copies 6 bytes
    // at 65530 in piece 0, then 4 bytes at 0 in piece 1.
    while (count > 0) {
        const uint64_t piece = offset / PIECE;
        const uint64_t at = offset % PIECE;
        const uint64_t n = std::min(count, PIECE - at);
        auto it = d->pieces.find(piece);
        if (in != nullptr) {
            if (it == d->pieces.end())
                it = d->pieces.emplace(piece, std::vector<uint8_t>(PIECE)).first;
            memcpy(it->second.data() + at, in, n);
            in += n;
        } else {
            if (it == d->pieces.end())
                memset(out, 0, n);
            else
                memcpy(out, it->second.data() + at, n);
            out += n;
        }
        offset += n;
        count -= n;
    }
}

uint64_t inside(const disk_dev_t *disk, uint64_t offset, uint64_t count)
{
    // Clips a range to the disk. With a 1000-byte disk, offset 990 and count 20 give 10; any
    // offset at or past 1000 gives 0.
    if (offset >= disk->disk_size)
        return 0;
    return std::min<uint64_t>(count, disk->disk_size - offset);
}

int32_t rw_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    writable_data_t *d = data_of(disk);
    // The stats record the count asked for, not the clipped one.
    d->stats.reads++;
    d->stats.bytes_read += count;
    d->stats.largest_read = std::max(d->stats.largest_read, count);
    if (d->log_reads)
        d->read_log.emplace_back(offset, count);
    // The whole buffer is zeroed first, so the part past the end reads as zeros. The return value
    // is the short, in-range count.
    memset(buffer, 0, count);
    const uint64_t n = inside(disk, offset, count);
    if (n < count)
        d->stats.past_end++;
    copy_range(d, offset, static_cast<uint8_t *>(buffer), nullptr, n);
    return static_cast<int32_t>(n);
}

int32_t rw_pwrite(disk_dev_t *disk, const void *buffer, uint32_t count, uint64_t offset)
{
    writable_data_t *d = data_of(disk);
    // Counted before the refusal check, so refused writes are included.
    d->stats.writes++;
    if (d->refuse_writes)
        return -1;
    const uint64_t n = inside(disk, offset, count);
    copy_range(d, offset, nullptr, static_cast<const uint8_t *>(buffer), n);
    return static_cast<int32_t>(n);
}

int32_t rw_sync(disk_dev_t *disk)
{
    data_of(disk)->stats.syncs++;
    return 0;
}

const char *rw_description(disk_dev_t *disk)
{
    // The text lives in the record's own buffer and stays valid as long as the record does.
    snprintf(disk->long_description_text, sizeof(disk->long_description_text), "Writable memory disk %s",
             disk->device);
    return disk->long_description_text;
}

void rw_clean(disk_dev_t *disk)
{
    // The data goes first, since data_of reads it through the record freed last.
    delete data_of(disk);
    free(disk->device);
    free(disk);
}

} // namespace

disk_dev_t *writable_disk_new(uint64_t size, uint32_t sector_size)
{
    // calloc zeroes every field the lines below leave unset.
    auto *disk = static_cast<disk_dev_t *>(calloc(1, sizeof(disk_dev_t)));
    disk->data = new writable_data_t;
    disk->device = strdup("\\\\.\\W:");
    disk->sector_size = sector_size;
    disk->bytes_per_sector = sector_size;
    disk->disk_size = size;
    disk->real_size = size;
    disk->heads_per_cylinder = 255;
    disk->sectors_per_head = 63;
    // Uses 255 heads and 63 sectors per head. A 1 GiB disk of 512-byte sectors has 2097152
    // sectors; divided by 16065 that is 130, plus 1 gives 131 cylinders.
    const uint64_t cylinders = size / sector_size / (255 * 63) + 1;
    disk->cylinders = cylinders > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(cylinders);
    disk->unit = 2;
    disk->access_mode = DISK_MODE_RW;
    disk->description = rw_description;
    disk->description_short = rw_description;
    disk->pread = rw_pread;
    disk->pwrite = rw_pwrite;
    disk->sync = rw_sync;
    disk->clean = rw_clean;
    return disk;
}

disk_dev_t *writable_disk_from_bytes(const std::vector<uint8_t> &bytes, uint64_t size, uint32_t sector_size)
{
    // The size grows to fit all the bytes. Copying through copy_range directly leaves the stats
    // untouched.
    disk_dev_t *disk = writable_disk_new(std::max<uint64_t>(size, bytes.size()), sector_size);
    copy_range(data_of(disk), 0, nullptr, bytes.data(), bytes.size());
    return disk;
}

void writable_disk_refuse_writes(disk_dev_t *disk, bool refuse)
{
    data_of(disk)->refuse_writes = refuse;
}

const writable_disk_stats_t &writable_disk_stats(disk_dev_t *disk)
{
    return data_of(disk)->stats;
}

void writable_disk_reset_stats(disk_dev_t *disk)
{
    data_of(disk)->stats = {};
    data_of(disk)->read_log.clear();
}

void writable_disk_log_reads(disk_dev_t *disk, bool on)
{
    data_of(disk)->log_reads = on;
}

const std::vector<std::pair<uint64_t, uint32_t>> &writable_disk_read_log(disk_dev_t *disk)
{
    return data_of(disk)->read_log;
}

std::vector<uint8_t> writable_disk_bytes(disk_dev_t *disk, uint64_t offset, size_t count)
{
    std::vector<uint8_t> out(count);
    // Bytes past the disk's end stay zero from the vector's initialisation.
    copy_range(data_of(disk), offset, out.data(), nullptr, inside(disk, offset, count));
    return out;
}

void writable_disk_put(disk_dev_t *disk, uint64_t offset, const void *data, size_t count)
{
    copy_range(data_of(disk), offset, nullptr, static_cast<const uint8_t *>(data),
               inside(disk, offset, count));
}

bool writable_disk_save(disk_dev_t *disk, const std::string &path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    // The file gets the full disk length, but only stored pieces are written, so unwritten ranges
    // stay holes.
    bool ok = ftruncate(fd, static_cast<off_t>(disk->disk_size)) == 0;
    for (const auto &[piece, bytes] : data_of(disk)->pieces) {
        const uint64_t at = piece * PIECE;
        // The last piece is clipped when the disk size is not a multiple of 64 KiB. After the
        // first failure, ok stays false and later pwrites are skipped.
        const uint64_t n = std::min<uint64_t>(PIECE, disk->disk_size - at);
        ok = ok && pwrite(fd, bytes.data(), n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
    }
    return close(fd) == 0 && ok;
}

} // namespace testsupport

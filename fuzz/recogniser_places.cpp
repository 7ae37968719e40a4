// The partition-table fuzz target's probe-place mode (recogniser_places.h).
#include "recogniser_places.h"

#include "file_recovery/fs/befs/befs.h"
#include "file_recovery/fs/bsd/bsd.h"
#include "file_recovery/fs/btrfs/btrfs.h"
#include "file_recovery/fs/cramfs/cramfs.h"
#include "file_recovery/fs/ext2/ext2.h"
#include "file_recovery/fs/gfs2/gfs2.h"
#include "file_recovery/fs/hfs/hfs.h"
#include "file_recovery/fs/hpfs/hpfs.h"
#include "file_recovery/fs/iso/iso.h"
#include "file_recovery/fs/jfs/jfs.h"
#include "file_recovery/fs/linux_family.h"
#include "file_recovery/fs/luks/luks.h"
#include "file_recovery/fs/lvm/lvm.h"
#include "file_recovery/fs/md/md.h"
#include "file_recovery/fs/netware/netware.h"
#include "file_recovery/fs/reiser/reiser.h"
#include "file_recovery/fs/sun/sun.h"
#include "file_recovery/fs/swap/swap.h"
#include "file_recovery/fs/sysv/sysv.h"
#include "file_recovery/fs/ufs/ufs.h"
#include "file_recovery/fs/vmfs/vmfs.h"
#include "file_recovery/fs/wbfs/wbfs.h"
#include "file_recovery/fs/xfs/xfs.h"
#include "file_recovery/fs/zfs/zfs.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"
#include "file_recovery/tables/table_none.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Wraps a disk so the recognisers see the fuzz bytes at one offset of a zero-filled disk. The
// disk_dev_t must stay the first member, because fuzz_pread casts the disk pointer it is handed
// back to this wrapper to reach data, size and place.
struct fuzz_disk_t {
    disk_dev_t disk;
    const uint8_t *data;
    size_t size;
    uint64_t place;
};

int32_t fuzz_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    // The whole buffer is zeroed first, so any byte outside the laid-down input reads as zero.
    const auto *d = reinterpret_cast<const fuzz_disk_t *>(disk);
    memset(buffer, 0, count);
    // A read starting at or past the disk's end yields 0 bytes and an all-zero buffer.
    if (offset >= disk->disk_size)
        return 0;
    // The read is clamped to the disk's end, and the overlap with [place, place + size) is copied
    // in. With place 512 and size 100, a 512-byte read at 0 copies nothing, and a read at 512
    // copies 100 bytes to buffer+0. The result is the clamped count, not the count copied.
    const uint64_t n = std::min<uint64_t>(count, disk->disk_size - offset);
    const uint64_t first = std::max(offset, d->place), last = std::min(offset + n, d->place + d->size);
    if (first < last)
        memcpy(static_cast<uint8_t *>(buffer) + (first - offset), d->data + (first - d->place), last - first);
    return static_cast<int32_t>(n);
}

int32_t refuse_write(disk_dev_t *, const void *, uint32_t, uint64_t)
{
    // Every write fails with -1, so a recogniser that tries to write gets a refusal and the disk
    // stays untouched.
    return -1;
}

const char *no_text(disk_dev_t *)
{
    return "fuzz";
}

typedef int (*recover_fn)(disk_dev_t *, const uint8_t *, part_rec_t *, int, int);

// Fits check_BSD to the three-argument shape of the checks table. The FreeBSD and OpenBSD variants
// differ only in the last argument, 8 or 16.
int check_freebsd(disk_dev_t *disk, part_rec_t *p, int verbose)
{
    return check_BSD(disk, p, verbose, 8);
}

int check_openbsd(disk_dev_t *disk, part_rec_t *p, int verbose)
{
    return check_BSD(disk, p, verbose, 16);
}

// What each recover_ gets from its callers: the bytes at this distance from the
// candidate, this many of them.
struct recover_call_t {
    recover_fn recover;
    // Disk offset that the buffer is read from.
    uint32_t at;
    // Length of the buffer. The vector is allocated exactly this size, so a recogniser reading
    // past it touches memory outside the allocation.
    uint32_t size;
};

// Some recognisers appear twice with different offsets (cramfs, MD, ufs), so each place their
// callers read from gets exercised.
const recover_call_t recover_calls[] = {
    {recover_EXT2, 1024, 1024},    {recover_xfs, 0, 512},         {recover_JFS, 32768, 512},
    {recover_gfs2, 65536, 512},    {recover_rfs, 65536, 4608},    {recover_cramfs, 0, 512},
    {recover_cramfs, 512, 512},    {recover_swap, 0, 8192},       {recover_btrfs, 65536, 4096},
    {recover_ZFS, 8192, 512},      {recover_LUKS, 0, 512},        {recover_LVM, 0, 1024},
    {recover_LVM2, 512, 512},      {recover_MD, 0, 4096},         {recover_MD, 4096, 4096},
    {recover_HFS, 1024, 512},      {recover_HFSP, 1024, 512},     {recover_ufs, 8192, 1536},
    {recover_ufs, 65536, 1536},    {recover_BSD, 512, 512},       {recover_sysv, 512, 512},
    {recover_sun_i386, 512, 512},  {recover_HPFS, 0, 512},        {recover_BeFS, 512, 512},
    {recover_VMFS, 1 << 20, 1024}, {recover_WBFS, 0, 1024},       {recover_ISO, 32768, 1024},
    {recover_netware, 0, 512},
};

// Each check runs against a partition that starts at 0 and spans the whole disk.
int (*const checks[])(disk_dev_t *, part_rec_t *, int) = {
    check_linux_family, check_EXT2,       check_xfs,  check_JFS,        check_gfs2,   check_rfs,
    check_cramfs,       check_Linux_SWAP, check_btrfs, check_ZFS,       check_LUKS,   check_LVM,
    check_LVM2,         check_MD,         check_HFS,   check_HFSP,      check_ufs,    check_sysv,
    check_sun_i386,     check_HPFS,       check_BeFS,  check_VMFS,      check_WBFS,   check_ISO,
    check_netware,      check_freebsd, check_openbsd,
};

void run_at(const uint8_t *data, size_t size, uint64_t place)
{
    // Value-initialised, so every disk field not set below starts as zero or null.
    fuzz_disk_t d{};
    d.data = data;
    d.size = size;
    d.place = place;
    disk_dev_t *disk = &d.disk;
    disk->sector_size = 512;
    // Room for every place the recognisers read, and for the input.
    disk->disk_size = std::max<uint64_t>(place + size, (1 << 20) + 65536) + 65536;
    disk->real_size = disk->disk_size;
    disk->heads_per_cylinder = 255;
    disk->sectors_per_head = 63;
    // The +1 keeps at least one cylinder. For example, place 0 with 100 bytes gives disk_size
    // 1179648, and 1179648/512/16065 is 0, so cylinders is 1.
    disk->cylinders = static_cast<uint32_t>(disk->disk_size / 512 / (255 * 63)) + 1;
    disk->unit = 2;
    disk->pread = fuzz_pread;
    disk->pwrite = refuse_write;
    disk->description = no_text;
    disk->description_short = no_text;
    disk->device = const_cast<char *>("\\\\.\\F:");

    // One partition record is reused for every call and reset each time, so nothing one recogniser
    // sets leaks into the next. It is released with free below.
    part_rec_t *p = new_partition(&arch_none);
    for (auto check : checks) {
        reset_partition(p, &arch_none);
        p->part_size = disk->disk_size;
        check(disk, p, 1);
    }
    for (const recover_call_t &call : recover_calls) {
        std::vector<uint8_t> buffer(call.size);
        // The buffer is filled from the disk at call.at, just as the recogniser's real callers
        // would hand it over.
        disk->pread(disk, buffer.data(), call.size, call.at);
        for (int backup : {0, 1}) {
            reset_partition(p, &arch_none);
            // Each recover_ runs twice: as a primary copy at offset 0, and as a backup with the
            // partition offset set to the place the bytes came from.
            p->part_offset = backup != 0 ? call.at : 0;
            call.recover(disk, buffer.data(), p, 1, backup);
        }
    }
    reset_partition(p, &arch_none);
    p->part_offset = 0;
    p->part_size = disk->disk_size;
    // Runs the MD end-of-device search over the whole disk.
    search_MD_end(disk, p, 1);
    free(p);

    // read_part_none needs disk->arch set before it runs. Its list is only freed; its contents are
    // not checked here.
    disk->arch = &arch_none;
    part_node_t *list = read_part_none(disk, 1, 0);
    free_partition_list(list);
}

} // namespace

void fuzz_recogniser_places(const uint8_t *data, size_t size)
{
    // Eight places. The caller passes at most 16384 bytes, so the farthest input ends at 1064960,
    // inside every disk that run_at sizes.
    for (uint64_t place : {0ull, 512ull, 1024ull, 4096ull, 8192ull, 32768ull, 65536ull, 1048576ull})
        run_at(data, size, place);
}

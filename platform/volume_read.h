#pragma once
// Reads of a volume's target: a block device, or the image file behind a letter.
// While a volume reads cleanly it is read through the page cache: the kernel reads
// ahead and keeps what it read, so a healthy disk, page-cached or cold, is read at its
// own speed whatever the sizes of the requests. So is an image on a FUSE file system
// that keeps its files in the page cache, as the NTFS and exFAT ones that read an
// external disk do: read unbuffered, each small read would be a request to its program.
// One that passes every read straight through to its program (direct I/O; nothing of the
// file stays in the page cache after its first page is read) is read unbuffered from the
// first read, which hands that program each read whole instead of as readahead-sized
// requests; nothing reads ahead beneath it, so the read cache does for the readers that
// ask (volume_read_unbuffered).
//
// But the page cache reads and fails a page (4 KiB) as a whole, or a larger folio
// (128 KiB was seen), so one unreadable 512-byte sector would fail the good sectors
// beside it; it reads a page that fails twice (its readahead, then the page alone), and
// again for every later read of a sector beside it; and it reads ahead over sectors
// nobody asked for. So a volume's first read that fails with an I/O error, or that the
// page cache stops short of inside the volume (a larger folio failed for a sector beside
// the request), turns that volume to unbuffered reads for the rest of the run (O_DIRECT:
// whole logical blocks through an aligned bounce buffer), that read's rest included: a request that holds only good
// sectors then succeeds, one that holds a bad sector fails as a raw volume read does on
// Windows, and the read cache above takes that one a sector at a time and never reads a
// failed sector again. Where the target takes no unbuffered read, the page cache stays,
// with its readahead turned off after the first failure.
//
// The bound on the reads of a bad sector. From the turn on, the road reads nothing
// through the page cache, and each bad sector reaches the disk at most twice by the
// road's own reads: in the one unbuffered request that meets it (the read cache, which
// forgets no failed sector, reads such a request again a sector at a time) and alone.
// That holds whatever the timing: the engine's I/O lock lets one read of a volume run at
// a time (the handle's road state is read and written under it), and the program opens a
// volume once. Before the turn the page cache reads as the kernel chooses, and no bound
// of the road reaches it: it reads a failing page in its readahead, which may reach far
// past the request and fails without telling anyone, again alone for the read that asks
// for it, and again in each later readahead over it once it has dropped the failed page
// (memory pressure does): commonly twice, up to nine times when its pages were dropped
// every few hundred microseconds; a readahead already under way at the turn may still
// read one after it. The road turns at the first of its own reads that fails.
#include "platform/win32.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

struct handle_obj_t;

// The two ways to read a volume. Both answer as pread does: bytes read, 0 at the end,
// -1 with errno. `direct` is given aligned positions, counts and memory, and fails
// with EINVAL when they are not aligned enough or the target takes no unbuffered read.
struct volume_read_ops_t {
    ssize_t (*buffered)(void *ctx, void *buf, size_t count, uint64_t pos);
    ssize_t (*direct)(void *ctx, void *buf, size_t count, uint64_t pos);
    // Called once, at the volume's first failed buffered read (may be null): the page
    // cache is to read no more ahead.
    void (*failing)(void *ctx) = nullptr;
};

// What the unbuffered reads have learnt of one volume.
struct volume_direct_t {
    // Positions and counts are multiples of it: the device's logical block size, or
    // for a file 512 at first. A file system that wants more refuses with EINVAL and
    // gets the double, up to VOLUME_DIRECT_MAX_GRANULARITY.
    uint32_t granularity = 512;
    bool refused = false; // no unbuffered read works here: the buffered result stands
    bool unbuffered = false; // every read goes to the unbuffered road first
    bool failing = false;    // a buffered read failed (and `unbuffered` was set then)
    // Where the last whole logical block ends, on a device whose size is not a multiple
    // of it (0: none such). Neither road reads past it there (the kernel addresses whole
    // blocks), and a read that fails there says nothing of the medium.
    uint64_t whole_end = 0;
};

const uint32_t VOLUME_DIRECT_MAX_GRANULARITY = 4096;
// The largest unbuffered read made at once (and the largest bounce buffer, which each
// thread that reads keeps for its next read).
const uint32_t VOLUME_DIRECT_CHUNK = 1u << 20;

// Reads count bytes at pos into buf. Returns the bytes read: count, or fewer at the end
// of the volume or before a failure. *error is 0, or the errno value of the failure
// that ended the read early.
uint32_t volume_read(const volume_read_ops_t &ops, void *ctx, volume_direct_t *direct, void *buf, uint32_t count,
                     uint64_t pos, int *error);

// Marks a handle opened on a volume's target: its reads go through volume_handle_read,
// through the page cache until the first failure, then unbuffered at the device's
// logical block size (an image whose FUSE file system passes reads straight through:
// unbuffered from the first read, which the first page's read, made here, tells).
void volume_handle_open(handle_obj_t *obj);

// volume_read over a handle's descriptor and, the first time one is needed, a second
// descriptor of the same file opened read-only and unbuffered.
uint32_t volume_handle_read(handle_obj_t *obj, void *buf, uint32_t count, uint64_t pos, int *error);

// Whether the volume behind h is read unbuffered from its first read, so that nothing
// reads ahead beneath it.
bool volume_read_unbuffered(HANDLE h);

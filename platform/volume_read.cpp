#include "platform/volume_read.h"

#include "platform/fuse_fs.h"
#include "platform/handle_table.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// The errors of a transfer that failed (the medium, a timeout, a lost link), as
// against those of a call that was wrong.
bool is_io_error(int err)
{
    return err == EIO || err == ENODATA || err == EILSEQ || err == EREMOTEIO || err == ENOLINK || err == ETIMEDOUT;
}

// Reads until count bytes, the end or a failure (in *error); an interrupted read goes on.
// With `stopped_short`, a read that comes back short also ends it (*stopped_short set):
// the page cache hands back the pages before one that fails and fails that one only when
// asked again, which would read it from the disk once more.
uint32_t read_buffered(const volume_read_ops_t &ops, void *ctx, uint8_t *buf, uint32_t count, uint64_t pos,
                       int *error, bool *stopped_short = nullptr)
{
    uint32_t done = 0;
    *error = 0;
    while (done < count) {
        ssize_t r = ops.buffered(ctx, buf + done, count - done, pos + done);
        if (r > 0) {
            done += static_cast<uint32_t>(r);
            if (stopped_short != nullptr && done < count) {
                *stopped_short = true;
                break;
            }
        } else if (r == 0) {
            break; // the end of the volume
        } else if (errno != EINTR) {
            *error = errno;
            break;
        }
    }
    return done;
}

ssize_t read_direct(const volume_read_ops_t &ops, void *ctx, void *buf, size_t count, uint64_t pos)
{
    ssize_t r;
    do
        r = ops.direct(ctx, buf, count, pos);
    while (r < 0 && errno == EINTR);
    return r;
}

uint64_t round_up(uint64_t n, uint32_t g)
{
    return (n + g - 1) / g * g;
}

// The bounce buffer of the thread's unbuffered reads, kept from one read to the next:
// a fresh one for each read costs more than the read (memory that large is mapped anew
// and unmapped each time, the unmapping stalling every thread of the process).
struct bounce_t {
    void *memory = nullptr;
    size_t size = 0;
    ~bounce_t() { free(memory); }
};

void *bounce_buffer(size_t size)
{
    thread_local bounce_t bounce;
    if (bounce.size < size) {
        free(bounce.memory);
        bounce.memory = nullptr;
        bounce.size = 0;
        if (posix_memalign(&bounce.memory, VOLUME_DIRECT_MAX_GRANULARITY, size) != 0) {
            bounce.memory = nullptr;
            return nullptr;
        }
        bounce.size = size;
    }
    return bounce.memory;
}

// Reads [pos + *done, pos + count) again unbuffered into buf, raising *done by what
// reads. True with *error 0 (read to its end, or to the volume's end) or the failure;
// false when this volume takes no unbuffered read, so the buffered result stands.
bool read_unbuffered(const volume_read_ops_t &ops, void *ctx, volume_direct_t *direct, uint8_t *buf, uint32_t count,
                     uint64_t pos, uint32_t *done, int *error)
{
    const uint64_t from = pos + *done, to = pos + count;
    for (;;) {
        const uint32_t g = direct->granularity;
        const uint64_t start = from / g * g;
        const size_t size = static_cast<size_t>(std::min<uint64_t>(VOLUME_DIRECT_CHUNK / g * g, round_up(to - start, g)));
        void *bounce = bounce_buffer(size);
        if (bounce == nullptr)
            return false;
        bool refused = false;
        *error = 0;
        for (uint64_t at = start; at < to;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(size, round_up(to - at, g)));
            const ssize_t r = read_direct(ops, ctx, bounce, n, at);
            if (r < 0) {
                if (errno == EINVAL && at == start)
                    refused = true;
                else
                    *error = errno;
                break;
            }
            // The caller's part of what came: before `from` its buffer already holds it.
            const uint64_t got_to = std::min<uint64_t>(at + static_cast<uint64_t>(r), to);
            const uint64_t copy_from = std::max(at, from);
            if (got_to > copy_from) {
                memcpy(buf + (copy_from - pos), static_cast<uint8_t *>(bounce) + (copy_from - at), got_to - copy_from);
                *done = static_cast<uint32_t>(got_to - pos);
            }
            if (static_cast<size_t>(r) < n)
                break; // the end of the volume
            at += n;
        }
        if (!refused)
            return true;
        if (g >= VOLUME_DIRECT_MAX_GRANULARITY) {
            direct->refused = true;
            return false;
        }
        direct->granularity = g * 2;
    }
}

ssize_t handle_buffered(void *ctx, void *buf, size_t count, uint64_t pos)
{
    return pread(static_cast<handle_obj_t *>(ctx)->fd, buf, count, static_cast<off_t>(pos));
}

ssize_t handle_direct(void *ctx, void *buf, size_t count, uint64_t pos)
{
    auto *obj = static_cast<handle_obj_t *>(ctx);
    std::call_once(obj->direct_open, [obj] {
        // The same file again, whatever its path has become: read-only, unbuffered.
        char path[64];
        snprintf(path, sizeof path, "/proc/self/fd/%d", obj->fd);
        obj->direct_fd = open(path, O_RDONLY | O_DIRECT | O_CLOEXEC);
    });
    if (obj->direct_fd < 0) {
        errno = EINVAL; // no unbuffered descriptor: as a refusal
        return -1;
    }
    return pread(obj->direct_fd, buf, count, static_cast<off_t>(pos));
}

void handle_failing(void *ctx)
{
    // No readahead on this descriptor: where no unbuffered read is taken, a buffered
    // read then reads only the pages it is asked for.
    posix_fadvise(static_cast<handle_obj_t *>(ctx)->fd, 0, 0, POSIX_FADV_RANDOM);
}

} // namespace

// The volume's first failure: never a page-cache read of it again where an unbuffered
// one is taken, and the page cache told once to read no more ahead.
static void turn_unbuffered(const volume_read_ops_t &ops, void *ctx, volume_direct_t *direct)
{
    direct->unbuffered = true;
    if (!direct->failing) {
        direct->failing = true;
        if (ops.failing != nullptr)
            ops.failing(ctx);
    }
}

// Reads [pos, pos + count) by the volume's road: the page cache until its first I/O
// failure, unbuffered from that read on.
static uint32_t read_by_road(const volume_read_ops_t &ops, void *ctx, volume_direct_t *direct, uint8_t *out,
                             uint32_t count, uint64_t pos, int *error)
{
    uint32_t done = 0;
    if (direct->unbuffered && !direct->refused && read_unbuffered(ops, ctx, direct, out, count, pos, &done, error))
        return done;
    bool stopped_short = false;
    done = read_buffered(ops, ctx, out, count, pos, error, direct->refused ? nullptr : &stopped_short);
    if (!stopped_short && (*error == 0 || !is_io_error(*error)))
        return done;
    // A page failed, or the read stopped short before one that may have: the rest is
    // read unbuffered, which reads the good sectors of a failing page and tells whether
    // the medium failed.
    if (*error != 0)
        turn_unbuffered(ops, ctx, direct);
    int err = 0;
    const uint32_t cached = done;
    if (!direct->refused && read_unbuffered(ops, ctx, direct, out, count, pos, &done, &err)) {
        // Bytes the page cache stopped short of, not at the volume's end, lie in a page
        // (or a larger folio) that failed for a sector of its own: any later read beside
        // it would read that sector again.
        if ((err != 0 && is_io_error(err)) || done > cached)
            turn_unbuffered(ops, ctx, direct);
        *error = err;
        return done;
    }
    if (stopped_short) {
        // No unbuffered read is taken here: the page cache answers for the rest.
        done += read_buffered(ops, ctx, out + done, count - done, pos + done, error);
        if (*error != 0 && is_io_error(*error))
            turn_unbuffered(ops, ctx, direct);
    }
    return done;
}

uint32_t volume_read(const volume_read_ops_t &ops, void *ctx, volume_direct_t *direct, void *buf, uint32_t count,
                     uint64_t pos, int *error)
{
    auto *out = static_cast<uint8_t *>(buf);
    uint32_t readable = count;
    if (direct->whole_end != 0 && pos + count > direct->whole_end)
        readable = pos >= direct->whole_end ? 0 : static_cast<uint32_t>(direct->whole_end - pos);
    *error = 0;
    const uint32_t done = readable != 0 ? read_by_road(ops, ctx, direct, out, readable, pos, error) : 0;
    if (done < readable || readable == count)
        return done;
    // The part of a block the device holds only partly: the page cache is asked once, and
    // its refusal is this part's alone, not the medium's, so the road stays as it is.
    return readable + read_buffered(ops, ctx, out + readable, count - readable, pos + readable, error);
}

static const volume_read_ops_t handle_ops = {handle_buffered, handle_direct, handle_failing};

// What the first read of an image on a FUSE file system tells of its road.
enum fuse_road_t {
    FUSE_PAGE_CACHED,    // its pages stay in the page cache, as any image's (or no telling)
    FUSE_PASSES_THROUGH, // each read goes to its program as it is, nothing kept (direct I/O)
    FUSE_FAILED,         // that read failed with an I/O error
};

// Reads the first page of a file on a FUSE file system through the page cache and looks
// whether it stayed there (mincore over a private mapping of it answers from the file's
// page cache, and the mapping is never touched, which would read the page into it). Most
// such file systems (the NTFS and exFAT ones that read an external disk) keep their
// files there, and are read as any image: the kernel reads ahead and a small read is
// served from memory. One that passes every read straight through to its program keeps
// nothing there: it is read unbuffered, with the read cache's lines. The page is looked
// for right after its read, three times at most: memory pressure may drop a page just
// read, but no read of a direct-I/O file ever leaves one there.
static fuse_road_t fuse_road(int fd)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *map = mmap(nullptr, page, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED)
        return FUSE_PAGE_CACHED; // no telling
    fuse_road_t road = FUSE_PASSES_THROUGH;
    uint8_t first[VOLUME_DIRECT_MAX_GRANULARITY];
    for (int look = 0; look < 3 && road == FUSE_PASSES_THROUGH; look++) {
        ssize_t r;
        do
            r = pread(fd, first, std::min(sizeof first, page), 0);
        while (r < 0 && errno == EINTR);
        unsigned char resident = 0;
        if (r < 0)
            road = is_io_error(errno) ? FUSE_FAILED : FUSE_PAGE_CACHED;
        else if (r == 0 || (mincore(map, page, &resident) == 0 && (resident & 1) != 0))
            road = FUSE_PAGE_CACHED; // kept there (an empty file tells nothing)
    }
    munmap(map, page);
    return road;
}

static bool on_fuse(int fd)
{
    struct statfs fs;
    return fstatfs(fd, &fs) == 0 && statfs_is_fuse(fs);
}

void volume_handle_open(handle_obj_t *obj)
{
    obj->volume = true;
    if (obj->kind == handle_obj_t::KIND_FILE && on_fuse(obj->fd)) {
        switch (fuse_road(obj->fd)) {
        case FUSE_PAGE_CACHED:
            break;
        case FUSE_PASSES_THROUGH:
            obj->direct.unbuffered = true;
            break;
        case FUSE_FAILED: // the volume's first failing read
            turn_unbuffered(handle_ops, obj, &obj->direct);
            break;
        }
    }
    int block = 0;
    uint64_t size = 0;
    if (obj->kind == handle_obj_t::KIND_BLOCK && ioctl(obj->fd, BLKSSZGET, &block) == 0 && block > 0) {
        obj->direct.granularity = static_cast<uint32_t>(block);
        if (ioctl(obj->fd, BLKGETSIZE64, &size) == 0 && size % static_cast<uint32_t>(block) != 0)
            obj->direct.whole_end = size / static_cast<uint32_t>(block) * static_cast<uint32_t>(block);
    }
}

uint32_t volume_handle_read(handle_obj_t *obj, void *buf, uint32_t count, uint64_t pos, int *error)
{
    return volume_read(handle_ops, obj, &obj->direct, buf, count, pos, error);
}

bool volume_read_unbuffered(HANDLE h)
{
    const std::shared_ptr<handle_obj_t> obj = handle_lookup(h);
    return obj != nullptr && obj->volume && obj->direct.unbuffered && !obj->direct.refused;
}

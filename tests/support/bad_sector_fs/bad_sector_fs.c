/* A file system of one file for tests: "disk.img", the bytes of a disk image, read-only,
 * whose chosen 512-byte sectors fail as a dying disk's do: a read that touches one of
 * them is answered EIO as a whole. The file is opened with direct_io, so a loop device
 * over it hands each read on as the loop driver got it (no page cache of ours widens
 * it to pages) and the bad sectors stay 512 bytes wide. With -p it is read through the
 * kernel's page cache instead, as an image file on a disk file system is: a buffered
 * read then fails a whole page for one bad sector, an unbuffered one only the sector.
 * With -d it answers every read that many microseconds late, as a slower disk: one read
 * at a time, so a disk that is asked many small reads takes longer than one asked a few
 * large ones for the same bytes.
 *
 * Usage: bad_sector_fs [-p] [-d MICROSECONDS] IMAGE SECTORS READY_FD LOG MOUNTPOINT
 *   SECTORS   comma-separated sector numbers or inclusive ranges "first-last"; "" for none;
 *             "@PATH": the list is in that file (a long one does not fit an argument)
 *   READY_FD  a descriptor that gets one byte once the file system answers, then is closed
 *   LOG       a file that gets a line "<offset> <count> ok|eio" per read; "" for none
 * It runs in the foreground, single-threaded, until unmounted or sent SIGTERM. */
#define _GNU_SOURCE
#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define SECTOR 512
#define FILE_NAME "disk.img"

struct range {
    uint64_t first, last;
};

static int g_image = -1;
static uint64_t g_size;
static struct range *g_bad;
static size_t g_bad_count;
static int g_ready = -1;
static FILE *g_log;
static int g_direct_io = 1;
static long g_delay_us;

static int parse_sectors(const char *text)
{
    const char *p = text;
    while (*p != '\0') {
        char *end;
        uint64_t first = strtoull(p, &end, 10), last = first;
        if (end == p)
            return -1;
        if (*end == '-') {
            p = end + 1;
            last = strtoull(p, &end, 10);
            if (end == p || last < first)
                return -1;
        }
        struct range *grown = realloc(g_bad, (g_bad_count + 1) * sizeof(*g_bad));
        if (grown == NULL)
            return -1;
        g_bad = grown;
        g_bad[g_bad_count].first = first;
        g_bad[g_bad_count].last = last;
        g_bad_count++;
        if (*end == ',')
            end++;
        else if (*end != '\0')
            return -1;
        p = end;
    }
    return 0;
}

static int by_first(const void *a, const void *b)
{
    const struct range *x = a, *y = b;
    return x->first < y->first ? -1 : x->first > y->first;
}

/* The ranges sorted and merged, so that a read finds its place by halving (a test may
 * fail a hundred thousand sectors). */
static void sort_ranges(void)
{
    if (g_bad_count == 0)
        return;
    qsort(g_bad, g_bad_count, sizeof(*g_bad), by_first);
    size_t n = 1;
    for (size_t i = 1; i < g_bad_count; i++) {
        if (g_bad[i].first <= g_bad[n - 1].last + 1) {
            if (g_bad[i].last > g_bad[n - 1].last)
                g_bad[n - 1].last = g_bad[i].last;
        } else {
            g_bad[n++] = g_bad[i];
        }
    }
    g_bad_count = n;
}

static int touches_bad(uint64_t offset, size_t count)
{
    if (count == 0)
        return 0;
    uint64_t first = offset / SECTOR, last = (offset + count - 1) / SECTOR;
    /* The first range that ends at or after the read's first sector. */
    size_t lo = 0, hi = g_bad_count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (g_bad[mid].last < first)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < g_bad_count && g_bad[lo].first <= last;
}

static void *fs_init(struct fuse_conn_info *conn, struct fuse_config *cfg)
{
    (void)conn;
    cfg->direct_io = g_direct_io;
    cfg->kernel_cache = 0;
    cfg->attr_timeout = 3600;
    cfg->entry_timeout = 3600;
    if (g_ready >= 0) {
        /* The kernel holds every request until this one is answered, so the caller may
         * go on at once. */
        (void)!write(g_ready, "1", 1);
        close(g_ready);
        g_ready = -1;
    }
    return NULL;
}

static int fs_getattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
    (void)fi;
    memset(st, 0, sizeof(*st));
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0555;
        st->st_nlink = 2;
        return 0;
    }
    if (strcmp(path, "/" FILE_NAME) == 0) {
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        st->st_size = (off_t)g_size;
        return 0;
    }
    return -ENOENT;
}

static int fs_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info *fi,
                      enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    if (strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    fill(buf, FILE_NAME, NULL, 0, 0);
    return 0;
}

static int fs_open(const char *path, struct fuse_file_info *fi)
{
    if (strcmp(path, "/" FILE_NAME) != 0)
        return -ENOENT;
    if ((fi->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    fi->direct_io = g_direct_io;
    return 0;
}

static int fs_read(const char *path, char *buf, size_t count, off_t offset, struct fuse_file_info *fi)
{
    (void)path;
    (void)fi;
    if (g_delay_us > 0) {
        struct timespec wait = {g_delay_us / 1000000, (g_delay_us % 1000000) * 1000};
        while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
    }
    int bad = touches_bad((uint64_t)offset, count);
    if (g_log != NULL) {
        fprintf(g_log, "%lld %zu %s\n", (long long)offset, count, bad ? "eio" : "ok");
        fflush(g_log);
    }
    if (bad)
        return -EIO;
    size_t done = 0;
    while (done < count) {
        ssize_t r = pread(g_image, buf + done, count - done, offset + (off_t)done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -errno;
        if (r == 0)
            break;
        done += (size_t)r;
    }
    return (int)done;
}

static const struct fuse_operations ops = {
    .init = fs_init,
    .getattr = fs_getattr,
    .readdir = fs_readdir,
    .open = fs_open,
    .read = fs_read,
};

int main(int argc, char **argv)
{
    char *self = argv[0];
    while (argc > 1 && argv[1][0] == '-') {
        if (strcmp(argv[1], "-p") == 0) {
            g_direct_io = 0;
        } else if (strcmp(argv[1], "-d") == 0 && argc > 2) {
            g_delay_us = strtol(argv[2], NULL, 10);
            argv++;
            argc--;
        } else {
            break;
        }
        argv++;
        argc--;
    }
    argv[0] = self;
    if (argc != 6 || g_delay_us < 0) {
        fprintf(stderr, "usage: %s [-p] [-d MICROSECONDS] IMAGE SECTORS READY_FD LOG MOUNTPOINT\n", self);
        return 2;
    }
    g_image = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (g_image < 0 || fstat(g_image, &st) != 0) {
        perror(argv[1]);
        return 1;
    }
    g_size = (uint64_t)st.st_size;
    char *list = argv[2];
    if (list[0] == '@') {
        FILE *f = fopen(list + 1, "re");
        struct stat ls;
        if (f == NULL || fstat(fileno(f), &ls) != 0 || (list = calloc((size_t)ls.st_size + 1, 1)) == NULL ||
            fread(list, 1, (size_t)ls.st_size, f) != (size_t)ls.st_size) {
            perror(argv[2] + 1);
            return 1;
        }
        fclose(f);
    }
    if (parse_sectors(list) != 0) {
        fprintf(stderr, "%s: bad sector list \"%s\"\n", argv[0], argv[2]);
        return 2;
    }
    sort_ranges();
    g_ready = atoi(argv[3]);
    if (argv[4][0] != '\0' && (g_log = fopen(argv[4], "we")) == NULL) {
        perror(argv[4]);
        return 1;
    }
    char *fuse_argv[] = {argv[0], "-f", "-s", "-o", "ro,fsname=bad_sector_fs", argv[5], NULL};
    return fuse_main(6, fuse_argv, &ops, NULL);
}

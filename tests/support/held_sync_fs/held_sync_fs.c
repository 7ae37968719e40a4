/* A file system for tests: a folder served as it is, a destination whose syncs wait for
 * the test, as a slow stick's flush does. Every fsync of a file or a folder that reaches
 * it (a FUSE file system's program hears no syncfs) tells the test one byte 'h' on the
 * control socket and waits for one byte back before it is done; once the test closes
 * its end, every sync goes on at once. What lies in FOLDER itself is what the "disk"
 * holds while a sync waits.
 *
 * Usage: held_sync_fs FOLDER CONTROL_FD MOUNTPOINT
 *   CONTROL_FD a stream socket: it gets 'r' once the file system answers, then 'h' for
 *              each sync that waits, and gives one byte for each sync that may go on
 * It runs in the foreground, a thread per request (a waiting sync holds no other),
 * until unmounted or sent SIGTERM. */
#define _GNU_SOURCE
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

static int g_root = -1;
static int g_control = -1;

/* A path of the mount as a path under the served folder. */
static const char *rel(const char *path)
{
    return path[1] == '\0' ? "." : path + 1;
}

static int result(int r)
{
    return r < 0 ? -errno : 0;
}

/* The result of a call on a descriptor opened for it alone, which is closed. */
static int done_with(int fd, int r)
{
    r = result(r);
    close(fd);
    return r;
}

/* Tells the test that a sync waits, and waits for its word (or its end). */
static void hold_sync(void)
{
    char c = 'h';
    if (write(g_control, &c, 1) != 1)
        return;
    ssize_t r;
    do
        r = read(g_control, &c, 1);
    while (r < 0 && errno == EINTR);
}

static void *fs_init(struct fuse_conn_info *conn, struct fuse_config *cfg)
{
    (void)conn;
    /* Nothing cached by the kernel: each look reaches the folder. An unlinked open file
     * is removed at once, never kept under a hidden name. */
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->hard_remove = 1;
    /* The kernel holds every request until this one is answered. */
    (void)!write(g_control, "r", 1);
    return NULL;
}

static int fs_getattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
    return result(fi != NULL ? fstat((int)fi->fh, st) : fstatat(g_root, rel(path), st, AT_SYMLINK_NOFOLLOW));
}

static int fs_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info *fi,
                      enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    const int fd = openat(g_root, rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    DIR *dir = fdopendir(fd);
    if (dir == NULL) {
        const int error = errno;
        close(fd);
        return -error;
    }
    const struct dirent *e;
    while ((e = readdir(dir)) != NULL)
        if (fill(buf, e->d_name, NULL, 0, 0) != 0)
            break;
    closedir(dir);
    return 0;
}

static int fs_mkdir(const char *path, mode_t mode)
{
    return result(mkdirat(g_root, rel(path), mode));
}

static int fs_rmdir(const char *path)
{
    return result(unlinkat(g_root, rel(path), AT_REMOVEDIR));
}

static int fs_unlink(const char *path)
{
    return result(unlinkat(g_root, rel(path), 0));
}

static int fs_rename(const char *from, const char *to, unsigned int flags)
{
    return result(renameat2(g_root, rel(from), g_root, rel(to), flags));
}

static int fs_link(const char *from, const char *to)
{
    return result(linkat(g_root, rel(from), g_root, rel(to), 0));
}

static int fs_open(const char *path, struct fuse_file_info *fi)
{
    const int fd = openat(g_root, rel(path), fi->flags | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int fs_create(const char *path, mode_t mode, struct fuse_file_info *fi)
{
    const int fd = openat(g_root, rel(path), fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int fs_read(const char *path, char *buf, size_t count, off_t offset, struct fuse_file_info *fi)
{
    (void)path;
    const ssize_t r = pread((int)fi->fh, buf, count, offset);
    return r < 0 ? -errno : (int)r;
}

static int fs_write(const char *path, const char *buf, size_t count, off_t offset, struct fuse_file_info *fi)
{
    (void)path;
    const ssize_t r = pwrite((int)fi->fh, buf, count, offset);
    return r < 0 ? -errno : (int)r;
}

static int fs_truncate(const char *path, off_t size, struct fuse_file_info *fi)
{
    if (fi != NULL)
        return result(ftruncate((int)fi->fh, size));
    const int fd = openat(g_root, rel(path), O_WRONLY | O_CLOEXEC);
    return fd < 0 ? -errno : done_with(fd, ftruncate(fd, size));
}

static int fs_release(const char *path, struct fuse_file_info *fi)
{
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int fs_fsync(const char *path, int datasync, struct fuse_file_info *fi)
{
    (void)path;
    hold_sync();
    return result(datasync ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

static int fs_fsyncdir(const char *path, int datasync, struct fuse_file_info *fi)
{
    (void)datasync;
    (void)fi;
    hold_sync();
    const int fd = openat(g_root, rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? -errno : done_with(fd, fsync(fd));
}

static int fs_statfs(const char *path, struct statvfs *st)
{
    (void)path;
    return result(fstatvfs(g_root, st));
}

static const struct fuse_operations ops = {
    .init = fs_init,
    .getattr = fs_getattr,
    .readdir = fs_readdir,
    .mkdir = fs_mkdir,
    .rmdir = fs_rmdir,
    .unlink = fs_unlink,
    .rename = fs_rename,
    .link = fs_link,
    .open = fs_open,
    .create = fs_create,
    .read = fs_read,
    .write = fs_write,
    .truncate = fs_truncate,
    .release = fs_release,
    .fsync = fs_fsync,
    .fsyncdir = fs_fsyncdir,
    .statfs = fs_statfs,
};

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s FOLDER CONTROL_FD MOUNTPOINT\n", argv[0]);
        return 2;
    }
    g_root = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_root < 0) {
        perror(argv[1]);
        return 1;
    }
    g_control = atoi(argv[2]);
    char *fuse_argv[] = {argv[0], "-f", "-o", "fsname=held_sync_fs", argv[3], NULL};
    return fuse_main(5, fuse_argv, &ops, NULL);
}

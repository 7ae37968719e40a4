/*
 * Builds output paths: folder trees through make_directory_tree, a heap copy of a string, and a
 * directory joined to a name. The strings come from zalloc_or_die and are freed by the caller.
 */
#include "file_recovery/fs/dir_ctx.h"
#include "file_recovery/fs/safe_path.h"

#include "file_recovery/disk/alloc.h"

#include <cstring>
#include <string>

int make_parent_directories(const char *path)
{
    const char *slash = strrchr(path, '/');
    // With no slash, or only a leading one, there is no parent to make.
    if (slash == nullptr || slash == path)
        return 0;
    return make_directory_tree(std::string(path, static_cast<size_t>(slash - path))) ? 0 : -1;
}

int make_directories(const char *path)
{
    return make_directory_tree(path) ? 0 : -1;
}

char *dup_string(const char *text)
{
    size_t n = strlen(text);
    // The buffer is zeroed, so the copy ends in NUL without writing one.
    char *copy = static_cast<char *>(zalloc_or_die(n + 1));
    memcpy(copy, text, n);
    return copy;
}

char *join_path(const char *directory, const char *name)
{
    std::string out;
    // A directory of "" or "/" gives "/name"; "/a" gives "/a/name".
    if (strlen(directory) > 1)
        out = std::string(directory) + "/";
    else
        out = "/";
    out += name;
    return dup_string(out.c_str());
}

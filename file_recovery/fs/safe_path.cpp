#include "file_recovery/fs/safe_path.h"

#include "file_recovery/fs/unfinished_batch.h"
#include "file_recovery/fs/unfinished_output.h"
#include "platform/path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// Numbered names tried for one file before giving up.
#define SAFE_NAME_TRIES 100000u

std::string safe_name_component(const std::string &name)
{
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7f)
            out += '_';
        else
            out += static_cast<char>(c);
    }
    if (out.empty() || out == "." || out == "..")
        out = "_" + out;
    return out;
}

std::string safe_relative_path(const std::string &path)
{
    std::string out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start) {
            if (!out.empty())
                out += '/';
            out += safe_path_component(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

bool make_directory_tree(const std::string &path)
{
    std::string host = host_path(path);
    // Most calls find the folder made: one look instead of a mkdir for every level.
    struct stat made;
    if (stat(host.c_str(), &made) == 0 && S_ISDIR(made.st_mode))
        return true;
    for (size_t i = 1; i <= host.size(); i++) {
        if (i == host.size() || host[i] == '/') {
            std::string level = host.substr(0, i);
            if (mkdir(level.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Longest extension kept beside a shortened stem, its dot included.
#define SAFE_EXTENSION_MAX 32u

// Cuts text to at most size bytes without splitting a UTF-8 character.
static void cut_at_character(std::string *text, size_t size)
{
    if (text->size() <= size)
        return;
    while (size > 0 && (static_cast<unsigned char>((*text)[size]) & 0xC0) == 0x80)
        size--;
    text->resize(size);
}

// A name that starts as a temporary name does gets another first character, so that
// no recovered file takes the name of an unfinished copy. In any case: the
// destinations FAT, exFAT and NTFS compare names so.
static std::string leave_temporary_names(std::string name)
{
    const size_t n = strlen(UNFINISHED_PREFIX);
    if (name.size() >= n && strncasecmp(name.c_str(), UNFINISHED_PREFIX, n) == 0)
        name[0] = '_';
    return name;
}

bool name_char_refused(unsigned char c)
{
    return c < 0x20 || strchr("\"*/:<>?\\|", c) != nullptr;
}

std::string safe_path_component(const std::string &name)
{
    std::string out = safe_name_component(name);
    for (char &c : out)
        if (name_char_refused(static_cast<unsigned char>(c)))
            c = '_';
    if (out.size() <= SAFE_NAME_MAX)
        return leave_temporary_names(out);

    // Keep the extension when it is short enough to leave room for a stem.
    std::string ext;
    size_t dot = out.rfind('.');
    if (dot != std::string::npos && dot > 0 && out.size() - dot <= SAFE_EXTENSION_MAX)
        ext = out.substr(dot);
    out.resize(out.size() - ext.size());
    cut_at_character(&out, SAFE_NAME_MAX - ext.size());
    return leave_temporary_names(out + ext);
}

// "stem (n).ext" for the n-th try; the extension is what follows the last dot. A name
// at the length limit gives up the end of its stem, never the number: every n names
// another file.
std::string numbered_name(const std::string &name, unsigned n)
{
    const std::string suffix = " (" + std::to_string(n) + ")";
    const size_t dot = name.rfind('.');
    const bool has_ext = dot != std::string::npos && dot != 0;
    std::string stem = has_ext ? name.substr(0, dot) : name;
    std::string ext = has_ext ? name.substr(dot) : "";
    if (stem.size() + suffix.size() + ext.size() <= SAFE_NAME_MAX)
        return stem + suffix + ext;
    // Shortened as safe_path_component shortens: an extension too long to keep beside
    // a stem is cut with it.
    if (ext.size() > SAFE_EXTENSION_MAX) {
        stem = name;
        ext.clear();
    }
    cut_at_character(&stem, SAFE_NAME_MAX - suffix.size() - ext.size());
    return stem + suffix + ext;
}

bool make_output_folder(const std::string &root, const std::string &rel, std::string *out)
{
    if (!make_directory_tree(root))
        return false;
    std::string cur = root;
    size_t start = 0;
    while (start < rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos)
            end = rel.size();
        std::string component = rel.substr(start, end - start);
        start = end + 1;
        bool placed = false;
        for (unsigned n = 0; n < 1000 && !placed; n++) {
            std::string candidate = cur + "/" + (n == 0 ? component : numbered_name(component, n));
            if (unfinished_name_kept(candidate))
                continue;
            std::string host = host_path(candidate);
            if (mkdir(host.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
            struct stat st;
            if (stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                cur = candidate;
                placed = true;
                unfinished_name_taken(candidate);
            }
        }
        if (!placed) {
            errno = EEXIST;
            return false;
        }
    }
    *out = cur;
    return true;
}

bool output_place(const std::string &root, const std::string &rel, std::string *folder, std::string *name)
{
    const std::string safe = safe_relative_path(rel);
    if (safe.empty()) {
        errno = EINVAL;
        return false;
    }
    const size_t slash = safe.rfind('/');
    if (!make_output_folder(root, slash == std::string::npos ? "" : safe.substr(0, slash), folder))
        return false;
    *name = slash == std::string::npos ? safe : safe.substr(slash + 1);
    return true;
}

FILE *create_in_folder(const std::string &folder, const std::string &name, std::string *chosen_path, bool readable,
                       unsigned *next)
{
    for (unsigned n = next != nullptr ? *next : 0; n < SAFE_NAME_TRIES; n++) {
        std::string candidate = folder + "/" + (n == 0 ? name : numbered_name(name, n));
        const int mode = (readable ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_CLOEXEC;
        int fd = open(host_path(candidate).c_str(), mode, 0644);
        if (fd >= 0) {
            FILE *f = fdopen(fd, readable ? "w+b" : "wb");
            if (f == nullptr) {
                // Nothing was written: no empty file stays behind.
                close(fd);
                discard_output(nullptr, candidate);
                return nullptr;
            }
            if (chosen_path != nullptr)
                *chosen_path = candidate;
            if (next != nullptr)
                *next = n + 1;
            return f;
        }
        if (errno != EEXIST)
            return nullptr;
    }
    errno = EEXIST;
    return nullptr;
}

// Errors of a file system that does not do what was asked at all (rather than
// refusing it for this file).
static bool not_supported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP || error == EPERM;
}

// rename_no_replace's ways, in the order they are tried.
enum : int { WAY_NO_REPLACE, WAY_HARD_LINK, WAY_LOOK_FIRST };

int rename_no_replace(const std::string &from, const std::string &to, int *way)
{
    int first = WAY_NO_REPLACE;
    if (way == nullptr)
        way = &first;
    const std::string src = host_path(from), dst = host_path(to);
    if (*way <= WAY_NO_REPLACE) {
        if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        // EPERM is a refusal here, not a missing feature.
        if (errno == EPERM || !not_supported(errno))
            return errno;
        *way = WAY_HARD_LINK;
    }
    if (*way <= WAY_HARD_LINK) {
        // A hard link is refused on a taken name as the rename would be.
        if (link(src.c_str(), dst.c_str()) == 0) {
            // Under both names at worst: the same whole file.
            unlink(src.c_str());
            return 0;
        }
        if (!not_supported(errno))
            return errno;
        *way = WAY_LOOK_FIRST;
    }
    // No empty file of ours takes the name first: a kill between it and the rename
    // would leave it there, a real name over nothing. The name is looked at instead.
    struct stat st;
    if (lstat(dst.c_str(), &st) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return rename(src.c_str(), dst.c_str()) == 0 ? 0 : errno;
}

int rename_to_free_name(const std::string &from, const std::string &folder, const std::string &name,
                        std::string *chosen_path)
{
    const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    int error = EEXIST;
    for (unsigned n = 0; n < SAFE_NAME_TRIES && error == EEXIST; n++) {
        const std::string candidate = dir + (n == 0 ? name : numbered_name(name, n));
        error = candidate == from ? 0 : rename_no_replace(from, candidate);
        if (error == 0 && chosen_path != nullptr)
            *chosen_path = candidate;
    }
    return error;
}

void discard_output(FILE *file, const std::string &path)
{
    const int error = errno;
    if (file != nullptr)
        fclose(file);
    if (!path.empty())
        unlink(host_path(path).c_str());
    errno = error;
}

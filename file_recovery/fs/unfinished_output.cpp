#include "file_recovery/fs/unfinished_output.h"

#include "file_recovery/fs/safe_path.h"
#include "file_recovery/fs/unfinished_batch.h"
#include "platform/path.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Longest extension the hint keeps whole beside a shortened stem, its dot included.
#define HINT_EXTENSION_MAX 16u

// Bytes a temporary name may take from the real one: printable ASCII that FAT, exFAT
// and NTFS take in a name.
static bool hint_char(unsigned char c)
{
    return c < 0x7f && !name_char_refused(c);
}

std::string unfinished_name(const std::string &name)
{
    std::string hint;
    for (unsigned char c : name) {
        if (hint_char(c))
            hint += static_cast<char>(c);
        else if (hint.empty() || hint.back() != '_')
            hint += '_';
    }
    if (hint.size() > UNFINISHED_HINT_MAX) {
        const size_t dot = hint.rfind('.');
        const std::string ext =
            dot != std::string::npos && hint.size() - dot <= HINT_EXTENSION_MAX ? hint.substr(dot) : std::string();
        hint = hint.substr(0, UNFINISHED_HINT_MAX - ext.size()) + ext;
    }
    return UNFINISHED_PREFIX + hint + UNFINISHED_SUFFIX;
}

bool unfinished_output_open(const std::string &root, const std::string &rel, bool readable,
                            unfinished_output_t *out)
{
    out->file = nullptr;
    out->path.clear();
    unfinished_batch_t *batch = unfinished_batch_current();
    if (batch == nullptr) {
        if (!output_place(root, rel, &out->folder, &out->name))
            return false;
        out->file = create_in_folder(out->folder, unfinished_name(out->name), &out->path, readable);
        return out->file != nullptr;
    }
    // A batch's writer puts many files in each folder: the folder is made (or found) for
    // the first, and taken as it is for the others.
    const std::string safe = safe_relative_path(rel);
    if (safe.empty()) {
        errno = EINVAL;
        return false;
    }
    const size_t slash = safe.rfind('/');
    const std::string key = root + '\n' + (slash == std::string::npos ? std::string() : safe.substr(0, slash));
    auto made = batch->made.find(key);
    const bool known = made != batch->made.end();
    if (known) {
        out->folder = made->second;
        out->name = safe.substr(slash + 1);
    } else if (!output_place(root, rel, &out->folder, &out->name)) {
        return false;
    }
    const std::string temporary = unfinished_name(out->name);
    // The outputs waiting in the batch hold their temporary names: many of one name
    // (names without ASCII give the same one) would each try every taken number.
    unsigned &next = batch->next_temporary[out->folder + "/" + temporary];
    out->file = create_in_folder(out->folder, temporary, &out->path, readable, &next);
    if (out->file == nullptr && known && errno == ENOENT) {
        // The folder went meanwhile: made again.
        batch->made.erase(key);
        return unfinished_output_open(root, rel, readable, out);
    }
    if (out->file != nullptr && !known)
        batch->made.emplace(key, out->folder);
    return out->file != nullptr;
}

// Flushes the stream's data to the disk and closes it: the real name must never reach
// the disk before the data (a power loss would leave the name over nothing). A file
// system that can't flush to its disk (EINVAL) is taken as it is.
static bool close_durably(FILE *file)
{
    bool ok = fflush(file) == 0;
    if (ok && fdatasync(fileno(file)) != 0 && errno != EINVAL && errno != ENOTSUP)
        ok = false;
    const int error = errno;
    if (fclose(file) != 0)
        return false;
    errno = error;
    return ok;
}

// Flushes the stream of an output that waits in a batch (its sync is the batch's) and
// gives where it stood, about its length (no fstat: on a FUSE destination that asks the
// file system's program again after every write). false (errno set) when the
// destination refused its last bytes.
static bool flush_to_wait(FILE *file, const std::string &path, uint64_t *bytes)
{
    struct stat st;
    if (file == nullptr) {
        if (lstat(host_path(path).c_str(), &st) != 0)
            return false;
        *bytes = static_cast<uint64_t>(st.st_size);
        return true;
    }
    const off_t end = fflush(file) == 0 ? ftello(file) : -1;
    *bytes = end > 0 ? static_cast<uint64_t>(end) : 0;
    return end >= 0;
}

bool unfinished_output_finish(unfinished_output_t *out, std::string *final_path)
{
    FILE *file = out->file;
    out->file = nullptr;
    if (unfinished_batch_t *batch = unfinished_batch_current()) {
        uint64_t bytes = 0;
        if (!flush_to_wait(file, out->path, &bytes)) {
            discard_output(file, out->path);
            return false;
        }
        if (!unfinished_batch_wait(batch, file, out->path, out->folder, out->name, bytes, final_path)) {
            discard_output(nullptr, out->path);
            return false;
        }
        return true;
    }
    if (file != nullptr && !close_durably(file)) {
        discard_output(nullptr, out->path);
        return false;
    }
    std::string where;
    const int error = rename_to_free_name(out->path, out->folder, out->name, &where);
    if (error != 0) {
        errno = error;
        discard_output(nullptr, out->path);
        return false;
    }
    out->path = where;
    if (final_path != nullptr)
        *final_path = where;
    return true;
}

void unfinished_output_discard(unfinished_output_t *out)
{
    discard_output(out->file, out->path);
    out->file = nullptr;
}

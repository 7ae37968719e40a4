#include "file_recovery/carve/format_helpers.h"

#include "file_recovery/fs/safe_path.h"
#include "file_recovery/fs/unfinished_batch.h"
#include "platform/path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <string>

FILE *written_file_open(const char *path, uint64_t *size)
{
    FILE *f = fopen(host_path(path).c_str(), "rb");
    if (f == nullptr)
        return nullptr;
    struct stat st;
    if (fstat(fileno(f), &st) != 0) {
        fclose(f);
        return nullptr;
    }
    *size = static_cast<uint64_t>(st.st_size);
    return f;
}

// Longest name of one path component in bytes.
static const size_t RENAME_NAME_MAX = 255;

// What the helpers last did on this thread: the finishing of a written file reads
// where its rename step left it.
struct rename_outcome_record {
    std::string from, to;
    int error = 0;
};
static thread_local rename_outcome_record last_outcome;

void rename_outcome_reset()
{
    last_outcome = rename_outcome_record();
}

int rename_outcome(const std::string &path, std::string *where)
{
    *where = path;
    if (last_outcome.from != path)
        return 0;
    if (last_outcome.error != 0)
        return last_outcome.error;
    *where = last_outcome.to;
    return 0;
}

static void note_outcome(const std::string &from, const std::string &to, int error)
{
    last_outcome.from = from;
    last_outcome.to = to;
    last_outcome.error = error;
}

// Moves the file to name in dir, or to the first free numbered form of it; never
// replaces a file, whatever the destination's file system. 0, or the error of the move.
static int move_to_free_name(const std::string &old_path, const std::string &dir, const std::string &name)
{
    std::string chosen;
    const int error = rename_to_free_name(old_path, dir, name, &chosen);
    if (error == 0)
        note_outcome(old_path, chosen, 0);
    return error;
}

// Text taken from a file becomes part of a name: printable characters other than
// blanks stay, the rest (and characters no name may hold) become one '_'.
static std::string clean_text(const char *text, uint32_t text_length, uint32_t start, uint32_t step,
                              const char *replaced_chars)
{
    std::string out;
    uint32_t kept = 0;
    uint32_t replaced = 0;
    for (uint32_t i = start; i < text_length; i += step) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\0')
            break;
        // The text follows a '_', so it never starts with another one.
        const bool after_underscore = out.empty() || out.back() == '_';
        if (c > 0x20 && c < 0x7f && strchr(replaced_chars, c) == nullptr) {
            kept++;
            if (c != '_' || !after_underscore)
                out += static_cast<char>(c);
        } else {
            replaced++;
            if (!after_underscore)
                out += '_';
        }
    }
    if (replaced >= kept)
        return std::string();
    while (!out.empty() && out.back() == '_')
        out.pop_back();
    return out;
}

// Moves the file at path (one that waits in the thread's batch under its temporary
// name: the name kept for it changes instead) to name in dir, or to the first free
// numbered form of it, never replacing a file. 0, or the error of the move.
static int move_or_name_again(const std::string &path, bool waiting, const std::string &dir, const std::string &name)
{
    std::string kept;
    if (!waiting || !unfinished_waiting_rename(path, name, &kept))
        return move_to_free_name(path, dir, name);
    note_outcome(path, kept, 0);
    return 0;
}

static int rename_with_clean_text(const char *path, const std::string &text, const char *new_extension,
                                  int keep_extension, uint32_t name_length_hint)
{
    const std::string at = path;
    // A file that waits in a batch for its real name lies under its temporary name: its
    // new name comes from the name kept for it.
    std::string old_path = at;
    const bool waiting = unfinished_waiting_path(at, &old_path);
    const size_t slash = old_path.rfind('/');
    const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    const std::string dir = old_path.substr(0, name_at);
    const std::string name = old_path.substr(name_at);
    const size_t first_dot = name.find('.');
    const std::string base = name.substr(0, first_dot);
    std::string ext;
    if (new_extension != nullptr) {
        ext = std::string(".") + new_extension;
    } else if (keep_extension > 0) {
        const size_t last_dot = name.rfind('.');
        if (last_dot != std::string::npos)
            ext = name.substr(last_dot);
    }
    if (ext.find('/') != std::string::npos)
        return -1;

    int error = 0;
    for (int attempt = 0; attempt < 2; attempt++) {
        std::string inserted = attempt == 0 && !text.empty() ? "_" + text : std::string();
        // The path fits a carved file's name buffer, grown by the hint, and a component
        // stays a valid name.
        const size_t limit = CARVED_FILE_NAME_SIZE - 1 + name_length_hint;
        while (!inserted.empty() && (dir.size() + base.size() + inserted.size() + ext.size() > limit ||
                                     base.size() + inserted.size() + ext.size() > RENAME_NAME_MAX))
            inserted.pop_back();
        const std::string new_path = dir + base + inserted + ext;
        if (new_path == old_path)
            return 0;
        // A name already taken gets a number: nothing is replaced.
        error = move_or_name_again(at, waiting, dir, base + inserted + ext);
        if (error == 0)
            return 0;
        if (text.empty())
            break;
    }
    note_outcome(at, at, error);
    return -1;
}

int rename_file_with_text(const char *path, const char *text, uint32_t text_length, uint32_t start,
                          const char *new_extension, int keep_extension, uint32_t name_length_hint)
{
    std::string cleaned;
    if (text != nullptr && start < text_length)
        cleaned = clean_text(text, text_length, start, 1, "*/:<>\\|");
    return rename_with_clean_text(path, cleaned, new_extension, keep_extension, name_length_hint);
}

int rename_file_with_text16(const char *path, const char *text, uint32_t text_length, uint32_t start,
                            int keep_extension, uint32_t name_length_hint)
{
    std::string cleaned;
    if (text != nullptr && start < text_length)
        cleaned = clean_text(text, text_length, start, 2, "*/:\\");
    return rename_with_clean_text(path, cleaned, nullptr, keep_extension, name_length_hint);
}

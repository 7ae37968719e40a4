/*
 * Finds the user's control files and creates them. The copy "<HOME>/.<name>" is tried first, then
 * the bare name relative to the working directory, both through host_path; a found file and each
 * create attempt are logged.
 */
#include "file_recovery/carve/user_files.h"

#include "file_recovery/disk/log.h"
#include "platform/path.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

// False when HOME is unset. Otherwise builds "<HOME>/.<name>": HOME "/home/u" with name
// "sorvane.sig" gives "/home/u/.sorvane.sig".
static bool home_path(const char *name, std::string *path)
{
    const char *home = getenv("HOME");
    if (home == nullptr)
        return false;
    *path = std::string(home) + "/." + name;
    return true;
}

FILE *user_file_open(const char *name, const char *found_format)
{
    std::string path;
    FILE *f = nullptr;
    if (home_path(name, &path))
        f = fopen(host_path(path).c_str(), "rb");
    if (f == nullptr) {
        // path now holds the fallback, so the log below names the place that actually opened.
        path = name;
        f = fopen(host_path(path).c_str(), "rb");
    }
    if (f != nullptr)
        log_message(LOG_LEVEL_INFO, found_format, path.c_str());
    return f;
}

static FILE *create_logged(const std::string &path)
{
    FILE *f = fopen(host_path(path).c_str(), "wb");
    if (f != nullptr)
        log_message(LOG_LEVEL_INFO, "Create file %s\n", path.c_str());
    else
        log_message(LOG_LEVEL_ERROR, "Can't create file %s: %s\n", path.c_str(), strerror(errno));
    return f;
}

FILE *user_file_create(const char *name)
{
    std::string path;
    FILE *f = nullptr;
    if (home_path(name, &path))
        f = create_logged(path);
    // Reached when HOME is unset or creating the file there failed.
    if (f == nullptr)
        f = create_logged(name);
    return f;
}

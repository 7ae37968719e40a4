#pragma once
// Helpers of the multi-pass tests: a working folder of the test's own (the session
// file and the store live in the working directory), and the records of one run of
// the driver over a disk with the real format table.
#include "file_recovery/carve/carving_pass.h"
#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/carve/user_signatures.h"
#include "file_recovery/tables/part_tables.h"
#include "support/fixtures.h"

#include "file_recovery/carve/format.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace multitest {

// The test's own working folder, left again when the test ends.
struct WorkDir {
    std::string path;
    std::string saved;
    explicit WorkDir(const std::string &name) : path(testsupport::scratch_dir(name))
    {
        saved = std::filesystem::current_path().string();
        std::filesystem::current_path(path);
    }
    ~WorkDir() { std::filesystem::current_path(saved); }
    WorkDir(const WorkDir &) = delete;
    WorkDir &operator=(const WorkDir &) = delete;
    bool exists(const std::string &rel) const { return std::filesystem::exists(path + "/" + rel); }
};

// The statuses the passes went through, from the log.
inline std::vector<std::string> statuses(const std::string &log)
{
    std::vector<std::string> out;
    for (size_t at = log.find("Pass "); at != std::string::npos; at = log.find("Pass ", at + 1)) {
        size_t s = log.find(") STATUS_", at);
        size_t e = log.find('\n', at);
        if (s != std::string::npos && s < e)
            out.push_back(log.substr(s + 2, e - s - 2));
    }
    return out;
}

// Files under a folder, relative paths sorted.
inline std::vector<std::string> files_under(const std::string &root)
{
    std::vector<std::string> out;
    if (!std::filesystem::exists(root))
        return out;
    for (auto &e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out.push_back(std::filesystem::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

// As many formats as the real table holds.
#define FAKE_TABLE_SIZE 279u

// A table of FAKE_TABLE_SIZE formats that register nothing, in name order: "dbf",
// "jpg", "png", then "x003", "x004", ...; nine are off by default ("dbf" and the last
// eight), as in the real table.
inline std::vector<format_enable_t> fake_enable_table()
{
    static std::vector<std::string> names;
    static std::vector<format_desc_t> descs;
    if (descs.empty()) {
        for (uint32_t i = 0; i < FAKE_TABLE_SIZE; i++)
            names.push_back(i == 0 ? "dbf" : i == 1 ? "jpg" : i == 2 ? "png" : "x" + std::to_string(1000 + i).substr(1));
        for (uint32_t i = 0; i < FAKE_TABLE_SIZE; i++)
            descs.push_back(format_desc_t{names[i].c_str(), "", 0, 0, 1, i == 0 || i + 8 >= FAKE_TABLE_SIZE ? 0u : 1u,
                                          nullptr});
    }
    std::vector<format_enable_t> table;
    for (const format_desc_t &d : descs)
        table.push_back({d.enabled_by_default, &d});
    table.push_back({0, nullptr});
    return table;
}

// The process-wide records set for runs over disk (owned): the whole disk as one
// partition, the given format table (none by default), output "<work>/out".
struct MultiRun {
    disk_dev_t *disk;
    part_rec_t part{};
    std::vector<format_enable_t> enable;
    std::string output;
    std::string command;

    MultiRun(disk_dev_t *d, const std::string &work, std::vector<format_enable_t> table = {{0, nullptr}})
        : disk(d), enable(std::move(table)), output(work + "/out")
    {
        disk->arch = &arch_none;
        part.part_size = d->disk_size;
        part.arch = &arch_none;
        scan_params.disk = d;
        scan_params.partition = &part;
        scan_params.blocksize = 0;
        scan_params.pass = 0;
        scan_params.status = 0;
        scan_params.free_space_only = 0;
        scan_params.offset.store(SCAN_OFFSET_UNSET);
        scan_params.command_cursor = nullptr;
        scan_params.output_folder = output.data();
        run_control_reset(&scan_params);
        scan_options = scan_options_t{1, 0, 0, 0, 0, 0, enable.data()};
    }
    ~MultiRun()
    {
        search_space_free(&list_search_space);
        found_list_free();
        scan_params.disk = nullptr;
        scan_params.partition = nullptr;
        scan_params.output_folder = nullptr;
        scan_params.command_cursor = nullptr;
        scan_params.file_stats = nullptr;
        run_control_reset(&scan_params);
        disk->clean(disk);
    }
    MultiRun(const MultiRun &) = delete;
    MultiRun &operator=(const MultiRun &) = delete;
    // Only these extensions enabled.
    void only(const std::vector<std::string> &extensions)
    {
        for (format_enable_t &e : enable)
            if (e.descriptor != nullptr)
                e.enabled = std::find(extensions.begin(), extensions.end(), e.descriptor->extension) !=
                                    extensions.end()
                                ? 1
                                : 0;
    }
    // The command text the driver starts from ("status=...").
    void start_with(const std::string &text)
    {
        command = text;
        scan_params.command_cursor = command.data();
    }
};

// Runs body in a child process whose files may not grow past bytes (a write past the
// limit fails with EFBIG: a destination that refuses, as a full one does) and gives
// the child's exit code, body's result; -1 when it did not exit. The parent then looks
// at what the child left.
inline int under_file_size_limit(uint64_t bytes, const std::function<int()> &body)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace multitest

// A scan that finds 100,000 files on a fragmented free space, and the export of them
// all: what the found list holds in memory and what the export takes. The free space is
// cut by a live block after each file (one run: the file in a stretch of its own), or
// also by one inside it (two runs: the file around a live block, as a file system
// places a file around a live one).
//
// The volume is made as it is read (nothing is kept): every slot holds the same real
// GIF (tests/fixtures/pictures/gif89a-local.gif, 3,530 bytes), in 512-byte blocks, and
// live blocks of text; the search space is the slots' free blocks. The pass runs with
// the format table at its defaults and 512-byte blocks; the export runs through the
// export worker (ExportSelectedFiles, batches, names) into /dev/shm, and the folder is
// removed after each run, outside the timing. After each export a file of it is
// checked against the GIF.
//
// One iteration a process (compare_commits.sh runs the processes in turn). Counters:
// seconds (the export's), export_cpu_s (the process's processor time, user and system,
// during the export: less swayed by what else the machine runs), scan_s (the carving
// pass's), files (found), found_list_MB and
// found_B_per_file (the heap blocks of the found copies, as malloc_usable_size gives
// them), whole (0 when the file checked is not the GIF).
#include "app/ansi_text.h"
#include "app/export_worker.h"
#include "app/result_model.h"
#include "app/worker_copies.h"
#include "bench_sector_loop.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

const uint32_t kFiles = 100000;
const uint32_t kBlock = 512;

struct Layout {
    std::vector<uint8_t> gif;
    uint32_t runs = 1;
    uint64_t slot = 0;                                 // bytes of one slot
    std::vector<std::pair<uint64_t, uint64_t>> free;   // a slot's free stretches, inclusive
    std::vector<std::pair<uint64_t, uint64_t>> file;   // where in the slot each stretch's bytes come from
};
Layout g_layout;

// The GIF's blocks: 7 of 512 bytes. One run: the 7 blocks, a live block. Two runs: 3
// blocks, a live one, 4 blocks, a live one.
void set_layout(uint32_t runs)
{
    std::ifstream in(std::string(RECOVERY_BENCH_SOURCE_DIR) + "/../tests/fixtures/pictures/gif89a-local.gif",
                     std::ios::binary);
    g_layout.gif.assign(std::istreambuf_iterator<char>(in), {});
    g_layout.runs = runs;
    if (runs == 1) {
        g_layout.slot = 8 * kBlock;
        g_layout.free = {{0, 7 * kBlock - 1}};
        g_layout.file = {{0, 0}};
    } else {
        g_layout.slot = 9 * kBlock;
        g_layout.free = {{0, 3 * kBlock - 1}, {4 * kBlock, 8 * kBlock - 1}};
        g_layout.file = {{0, 0}, {4 * kBlock, 3 * kBlock}}; // slot offset, file offset
    }
}

// A byte of a live block, at its offset in the slot.
uint8_t live_byte(uint64_t in)
{
    static const char live[] = "a live file's block ";
    return static_cast<uint8_t>(live[in % (sizeof(live) - 1)]);
}

int32_t volume_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    if (offset >= disk->disk_size)
        return -1;
    const uint64_t n = std::min<uint64_t>(count, disk->disk_size - offset);
    auto *out = static_cast<uint8_t *>(buffer);
    // Whole stretches at once: the bytes of a slot's stretch are the GIF's, in a row.
    for (uint64_t i = 0; i < n;) {
        const uint64_t at = offset + i;
        const uint64_t in = at % g_layout.slot;
        bool copied = false;
        for (size_t s = 0; s < g_layout.free.size() && !copied; s++) {
            if (in < g_layout.free[s].first || in > g_layout.free[s].second)
                continue;
            const uint64_t f = g_layout.file[s].second + (in - g_layout.file[s].first);
            const uint64_t len = std::min(n - i, g_layout.free[s].second - in + 1);
            for (uint64_t k = 0; k < len; k++)
                out[i + k] = f + k < g_layout.gif.size() ? g_layout.gif[f + k] : 0;
            i += len;
            copied = true;
        }
        if (!copied) {
            out[i] = live_byte(in);
            i++;
        }
    }
    return static_cast<int32_t>(n);
}

// The process's processor time so far, user and system, in seconds.
double cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct NoWindow : MessageSink {
    bool HasWindow() override { return false; }
    bool Send(UINT, WPARAM, LPARAM) override { return false; }
    void Post(UINT, WPARAM, LPARAM) override {}
};

void BM_FoundFiles(benchmark::State &state)
{
    set_layout(static_cast<uint32_t>(state.range(0)));
    disk_dev_t disk{};
    disk.pread = volume_pread;
    disk.disk_size = kFiles * g_layout.slot;
    disk.real_size = disk.disk_size;
    disk.sector_size = 512;
    part_rec_t part{};
    part.part_size = disk.disk_size;
    std::vector<format_enable_t> list = benchloop::default_formats();
    scan_params.disk = &disk;
    scan_params.partition = &part;
    scan_options = scan_options_t{1, 0, 0, 0, 0, 0, list.data()};
    run_control_reset(&scan_params);
    const std::string root = "/dev/shm/found_runs_bench_" + std::to_string(getpid());
    for (auto _ : state) {
        // The pass over the fragmented free space.
        found_list_free();
        scan_params.file_stats = register_enabled_formats(list.data());
        scan_params.blocksize = kBlock;
        scan_params.offset.store(SCAN_OFFSET_UNSET);
        for (uint64_t k = 0; k < kFiles; k++) {
            for (const auto &[first, last] : g_layout.free) {
                auto *a = static_cast<alloc_data_t *>(calloc(1, sizeof(alloc_data_t)));
                a->start = k * g_layout.slot + first;
                a->end = k * g_layout.slot + last;
                a->data = 1;
                list_append(&a->link, &list_search_space);
            }
        }
        const auto t0 = std::chrono::steady_clock::now();
        scan_sectors(&scan_params, &scan_options);
        const double scan_s = benchimage::seconds_since(t0);
        search_space_free(&list_search_space);
        signature_index_free();
        free(scan_params.file_stats);
        scan_params.file_stats = nullptr;

        // What the found list holds, and the export's own copies of it.
        size_t files = 0, bytes = 0;
        auto selection = std::make_unique<ExportSelection>();
        selection->found.emplace_back(L"C:" CARVED_FOLDER_SUFFIX L"图像/gif", std::vector<OwnedFoundFile>());
        for (list_head_t *p = found_file_list.next; p != &found_file_list; p = p->next) {
            const carved_file_t *f = found_file_at(p);
            files++;
            bytes += malloc_usable_size(const_cast<carved_file_t *>(f));
            selection->found.back().second.push_back(CopyFoundFile(f));
        }
        selection->disk = &disk;
        selection->partition = &part;

        // The export, timed alone.
        g_strExportRoot = AnsiToWide(root) + EXPORT_FOLDER_NAME;
        g_bExportRunning.store(1);
        NoWindow window;
        const double cpu0 = cpu_seconds();
        const auto t1 = std::chrono::steady_clock::now();
        ExportSelectedFiles(*selection, &window, &SystemClock());
        const double seconds = benchimage::seconds_since(t1);
        const double export_cpu_s = cpu_seconds() - cpu0;
        state.SetIterationTime(seconds);

        // A file of it, checked outside the timing, and the folder removed.
        const std::string folder = root + "/Marvik数据恢复的文件/C 深度扫描结果/图像/gif";
        char name[32];
        snprintf(name, sizeof(name), "%07u.gif", static_cast<unsigned>((kFiles - 1) * g_layout.slot / 512));
        std::ifstream in(folder + "/" + name, std::ios::binary);
        const std::vector<uint8_t> got{std::istreambuf_iterator<char>(in), {}};
        std::error_code ignored;
        size_t exported = 0;
        for (auto it = std::filesystem::directory_iterator(folder, ignored); it != std::filesystem::directory_iterator();
             ++it)
            exported++;
        std::filesystem::remove_all(root, ignored);
        state.counters["seconds"] = seconds;
        state.counters["export_cpu_s"] = export_cpu_s;
        state.counters["scan_s"] = scan_s;
        state.counters["files"] = static_cast<double>(files);
        state.counters["exported"] = static_cast<double>(exported);
        state.counters["found_list_MB"] = static_cast<double>(bytes) / 1e6;
        state.counters["found_B_per_file"] = files != 0 ? static_cast<double>(bytes) / static_cast<double>(files) : 0;
        state.counters["whole"] = got == g_layout.gif ? 1 : 0;
        if (files != kFiles)
            state.SkipWithError("not every file was found");
    }
    found_list_free();
    scan_params.disk = nullptr;
    scan_params.partition = nullptr;
}
BENCHMARK(BM_FoundFiles)->ArgName("runs")->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

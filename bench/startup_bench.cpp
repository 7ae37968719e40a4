// Start-up to the main window shown, on Qt's offscreen platform: the application
// information, the kit application with the program's classes, ids and resources, no
// start-up request (no base address), the volume list built and shown for 1 and for 8
// mapped fixture images (their tables detected, their first partitions read), the
// main window made, filled and shown. The Qt application itself is made once per
// process, before the first run (not timed).
#include "app/main_dlg.h"
#include "app/startup.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Offscreen {
    Offscreen()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("RECOVERY_API_BASE_URL", "", 1);
    }
} offscreen;

const char *const kImages[] = {"fat12", "fat16", "fat32", "exfat", "ntfs", "freespace-fat32", "freespace-ntfs",
                               "part-mbr"};

// The fixture image unpacked into a scratch folder once.
std::string unpacked(const std::string &name)
{
    static std::string dir = [] {
        char tmpl[] = "/tmp/bench_startup_XXXXXX";
        const char *d = mkdtemp(tmpl);
        return std::string(d != nullptr ? d : "/tmp");
    }();
    const std::string out = dir + "/" + name + ".img";
    if (access(out.c_str(), R_OK) == 0)
        return out;
    const std::string src = std::string(RECOVERY_BENCH_SOURCE_DIR) + "/../tests/fixtures/images/" + name + ".img.gz";
    gzFile in = gzopen(src.c_str(), "rb");
    FILE *f = std::fopen(out.c_str(), "wb");
    if (in == nullptr || f == nullptr) {
        std::fprintf(stderr, "cannot unpack %s\n", src.c_str());
        std::exit(1);
    }
    std::vector<char> buf(1 << 20);
    int n;
    while ((n = gzread(in, buf.data(), static_cast<unsigned>(buf.size()))) > 0)
        std::fwrite(buf.data(), 1, static_cast<size_t>(n), f);
    gzclose(in);
    std::fclose(f);
    return out;
}

void BM_StartupToMainWindowShown(benchmark::State &state)
{
    std::string map;
    for (int i = 0; i < state.range(0); i++)
        map += std::string(map.empty() ? "" : ";") + static_cast<char>('C' + i) + "=" + unpacked(kImages[i]);
    setenv("RECOVERY_VOLUMES", map.c_str(), 1);
    char appdata[] = "/tmp/bench_startup_appdata_XXXXXX";
    if (mkdtemp(appdata) != nullptr)
        setenv("LOCALAPPDATA", appdata, 1);
    int rows = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point shown;
        StartupObserver observer;
        observer.mainWindowShown = [&](CMainDlg &dlg) {
            shown = std::chrono::steady_clock::now();
            rows = dlg.m_diskHandler.m_pList != nullptr ? dlg.m_diskHandler.m_pList->GetItemCount() : -1;
            dlg.PostMessage(WM_CLOSE);
        };
        RunStartup(nullptr, observer);
        state.SetIterationTime(std::chrono::duration<double>(shown - t0).count());
    }
    state.counters["volumes"] = rows;
}
BENCHMARK(BM_StartupToMainWindowShown)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

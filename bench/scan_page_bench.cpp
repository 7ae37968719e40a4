// The scan page with many found files: showing a folder of 100,000 carved files (one
// list fill; icons asked once per extension), and a batch of 10,000 folder keys into
// the tree (one count update per folder of the batch), to folders that exist and to
// folders that are new. Runs on Qt's offscreen platform over the real page layout.
#include "app/controls/control_classes.h"
#include "app/program_resources.h"
#include "app/named_ids.h"
#include "app/result_model.h"
#include "app/scan_handler.h"
#include "platform/kit/app.h"
#include "platform/kit/hostwnd.h"

#include "memory_resources.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Offscreen {
    Offscreen() { setenv("QT_QPA_PLATFORM", "offscreen", 0); }
} offscreen;

// The UI definition's icon skin and a window holding the page.
const std::map<std::wstring, std::string> kPageResources{
    {L"uidef:xml_init", "<uidef><font size='13'/><skin><sysiconlist name='sysiconlist' flag='1'/></skin></uidef>"},
    {L"layout:xml_main",
     "<SOUI width='1056' height='640'><root><tabctrl name='tab_main' pos='0,0,-0,-0' tabHeight='0' curSel='2'>"
     "<page name='page_disk'/><page name='page_chmod'/><page name='page_scan'>"
     "<include src='LAYOUT:XML_page_scan'/></page></tabctrl></root></SOUI>"},
};

struct NoWindow : MessageSink {
    bool HasWindow() override { return false; }
    bool Send(UINT, WPARAM, LPARAM) override { return false; }
    void Post(UINT, WPARAM, LPARAM) override {}
};

CScanHandler &page()
{
    static CScanHandler *handler = [] {
        auto *app = new SOUI::SApplication(nullptr, nullptr, L"SOUIHOST");
        RegisterCustomControls(*app);
        app->InitXmlNamedID(namedXmlID, NAMED_ID_COUNT, TRUE);
        app->AddResProvider(CreateProgramResProvider(), nullptr);
        app->AddResProvider(new MemoryResources(kPageResources), L"uidef:xml_init");
        auto *host = new SOUI::SHostWnd(L"LAYOUT:XML_MAIN");
        host->Create(nullptr);
        host->ShowWindow(SW_SHOWNORMAL);
        static NoWindow sink;
        auto *h = new CScanHandler(&sink);
        h->BindPage(host->GetRoot());
        return h;
    }();
    return *handler;
}

const std::wstring kFolder = L"C: 深度扫描结果/图像/jpg";

void BM_ShowFoundFolder(benchmark::State &state)
{
    CScanHandler &h = page();
    const int files = static_cast<int>(state.range(0));
    std::vector<carved_file_t> records(static_cast<size_t>(files));
    for (int i = 0; i < files; i++) {
        std::snprintf(records[static_cast<size_t>(i)].name, 16, "%07d.jpg", i * 8);
        records[static_cast<size_t>(i)].size = 4096 + static_cast<uint64_t>(i);
        g_foundFileMap[kFolder].push_back(&records[static_cast<size_t>(i)]);
    }
    h.m_pTree->RemoveAllItems();
    h.m_pathToItem.clear();
    h.m_itemToPath.clear();
    h.ShowFolder();
    SOUI::HSTREEITEM item = h.AddFolderPath(kFolder, files);
    h.m_pTree->SelectItem(item);
    for (auto _ : state)
        h.ShowFolder();
    state.counters["rows"] = h.m_pFileList->GetItemCount();
    h.m_pTree->RemoveAllItems();
    h.m_pathToItem.clear();
    h.m_itemToPath.clear();
    h.ShowFolder();
    ClearResultModel();
}
BENCHMARK(BM_ShowFoundFolder)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

// 10,000 keys over the folders of a carving pass (40 extensions in 8 categories).
std::vector<std::wstring> batch_keys(int keys, int folders, const std::wstring &volume)
{
    static const wchar_t *const categories[] = {L"图像", L"文本", L"压缩", L"邮件", L"音频", L"视频", L"OFFICE文档", L"其它"};
    std::vector<std::wstring> out;
    for (int i = 0; i < keys; i++) {
        const int f = i % folders;
        out.push_back(volume + L" 深度扫描结果/" + categories[f % 8] + L"/ext" + std::to_wstring(f));
    }
    return out;
}

void BM_FoundBatchIntoTheTree(benchmark::State &state)
{
    CScanHandler &h = page();
    const int folders = static_cast<int>(state.range(0));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // New folders each time when every key is a folder of its own.
        if (folders == 10000 || round == 0) {
            h.m_pTree->RemoveAllItems();
            h.m_pathToItem.clear();
            h.m_itemToPath.clear();
            h.ShowFolder(); // nothing selected: nothing shown
        }
        auto *batch = new FoundBatch(batch_keys(10000, folders, L"C:"));
        round++;
        state.ResumeTiming();
        h.OnFoundBatch(batch);
    }
    state.counters["items"] = h.m_pTree->GetCount();
}
BENCHMARK(BM_FoundBatchIntoTheTree)->Arg(40)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

// The file list with many rows: filling 100,000 and 1,000,000 rows of four cells, and
// painting one page after scrolling a page down, with 1,000, 100,000 and 1,000,000
// rows. Painting draws only the visible rows, so its cost should not grow with the
// row count. Runs on Qt's offscreen platform.
#include "app/controls/control_classes.h"
#include "app/controls/file_list.h"
#include "platform/kit/app.h"
#include "platform/kit/hostwnd.h"

#include "memory_resources.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

struct Offscreen {
    Offscreen() { setenv("QT_QPA_PLATFORM", "offscreen", 0); }
} offscreen;

// The one layout: the scan page's file list.
const std::map<std::wstring, std::string> kListResources{
    {L"uidef:xml_init", "<uidef><font size='12'/><skin><sysiconlist name='sysiconlist' flag='1'/></skin></uidef>"},
    {L"layout:xml_list",
     "<SOUI width='800' height='600'><root><filelist name='lc_file' pos='0,0,-0,-0' hotTrack='1' itemHeight='24'"
     " headerHeight='20' iconSkin='sysiconlist' multiSelection='1' checkBox='1'><header itemSwapEnable='1'>"
     "<items><item width='300'>name</item><item width='160'>time</item><item width='100'>size</item>"
     "<item width='120'>preview</item></items></header></filelist></root></SOUI>"},
};

SOUI::SFileList *the_list()
{
    static SOUI::SFileList *list = [] {
        auto *app = new SOUI::SApplication(nullptr, nullptr, L"SOUIHOST");
        RegisterCustomControls(*app);
        app->AddResProvider(new MemoryResources(kListResources), L"uidef:xml_init");
        auto *host = new SOUI::SHostWnd(L"LAYOUT:XML_LIST");
        host->Create(nullptr);
        host->ShowWindow(SW_SHOWNORMAL);
        return host->FindChildByName2<SOUI::SFileList>(L"lc_file");
    }();
    return list;
}

// Writes n in decimal ending at end (digits digits, zero-padded).
void put_number(wchar_t *end, int n, int digits)
{
    for (int i = 1; i <= digits; i++, n /= 10)
        end[-i] = static_cast<wchar_t>(L'0' + n % 10);
}

// Rows as the scan page makes them: name, time, size, the preview hint.
void fill(SOUI::SFileList *l, int rows)
{
    wchar_t name[] = L"IMG_0000000.JPG", size[] = L"0000 KB";
    for (int i = 0; i < rows; i++) {
        put_number(name + 11, i, 7);
        put_number(size + 4, i % 9000 + 12, 4);
        int r = l->InsertItem(-1, name, 0);
        l->SetSubItemText(r, 1, L"2024-05-17 10:21:33");
        l->SetSubItemText(r, 2, size);
        l->SetSubItemText(r, 3, L"双击预览");
    }
}

void BM_Fill(benchmark::State &state)
{
    SOUI::SFileList *l = the_list();
    int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        l->DeleteAllItems();
        state.ResumeTiming();
        fill(l, rows);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_Fill)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Scroll a page down (back to the top at the end) and paint the list as its widget does.
void BM_ScrollAndPaint(benchmark::State &state)
{
    SOUI::SFileList *l = the_list();
    int rows = static_cast<int>(state.range(0));
    l->DeleteAllItems();
    fill(l, rows);
    SOUI::CRect rc = l->GetWindowRect();
    SOUI::IRenderTarget rt(rc.Width(), rc.Height());
    rt.OffsetViewportOrg(-rc.left, -rc.top);
    for (auto _ : state) {
        int before = l->GetScrollOrigin().y;
        l->OnScroll(TRUE, SB_PAGEDOWN, 0);
        if (l->GetScrollOrigin().y == before)
            l->OnScroll(TRUE, SB_TOP, 0);
        l->SSendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&rt));
        l->SSendMessage(WM_PAINT, reinterpret_cast<WPARAM>(&rt));
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_ScrollAndPaint)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

} // namespace

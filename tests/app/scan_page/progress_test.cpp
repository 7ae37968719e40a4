// The progress display on a clock the test moves: the listing's simulated bar and its
// cap, pauses left out of the times, the carving rate and the time left, the final
// text, a bar that never moves back, and times that can't wrap; the pause button.
#include "scan_page_fixture.h"

#include "app/recovery_util.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"

namespace scanpage {
namespace {

const uint64_t MiB = 1ull << 20;

struct ProgressTest : ScanPageTest {
    ManualClock clock;
    CScanHandler *h = nullptr;
    int64_t t0 = 0;
    void SetUp() override
    {
        ScanPageTest::SetUp();
        h = &open_page(&clock).handler;
        t0 = clock.now;
        h->m_scanStarted = 1;
        h->m_running = 1;
        h->m_filesFound = 42;
        g_tScanStart = t0;
        g_nFakeProgressCap = 35;
        g_nScanTotalBytes = 0;
        g_nScanProgress.store(0);
        scan_phase_set(&scan_params, SCAN_PHASE_LISTING);
        scan_params.offset.store(0);
        scan_params.progress_base = 0;
    }
    void TearDown() override
    {
        search_space_free(&list_search_space);
        scan_params.offset.store(0);
        scan_params.progress_base = 0;
        scan_phase_set(&scan_params, SCAN_PHASE_LISTING);
        run_control_reset(&scan_params);
        g_nScanProgress.store(0);
        ScanPageTest::TearDown();
    }
    // The search space: one range of `size` bytes from 1 MiB on (ends inclusive).
    void space(uint64_t size) { search_space_insert(&list_search_space, MiB, MiB + size - 1); }
    void tick(int64_t at)
    {
        clock.now = t0 + at;
        h->OnScanProgress();
    }
    std::string text() { return utf8(h->m_pProText->GetWindowText()); }
    int bar() { return h->m_pProgress->GetValue(); }
};

TEST_F(ProgressTest, ListingThenCarvingThenDone)
{
    space(100 * MiB);
    enum Action { Tick, Pause, Resume };
    struct Step {
        Action action;
        int64_t at;         // seconds after the scan start
        int phase;
        uint64_t doneMiB;   // of the search space
        int progress;       // g_nScanProgress
        int bar;
        const char *text;
    } steps[] = {
        {Tick, 30, 0, 0, 0, 3, "已发现文件数: 42  已用时间: 00分30秒"},
        {Pause, 40, 0, 0, 0, 3, "已发现文件数: 42  已用时间: 00分30秒"},
        // Paused: the display stands still.
        {Tick, 140, 0, 0, 0, 3, "已发现文件数: 42  已用时间: 00分30秒"},
        {Resume, 140, 0, 0, 0, 3, "已发现文件数: 42  已用时间: 00分30秒"},
        // The 100 s paused are not counted; about a point every 300 / 35 s, then the cap.
        {Tick, 279, 0, 0, 0, 20, "已发现文件数: 42  已用时间: 02分59秒"},
        {Tick, 280, 0, 0, 0, 35, "已发现文件数: 42  已用时间: 03分00秒"},
        {Tick, 400, 0, 0, 0, 35, "已发现文件数: 42  已用时间: 05分00秒"},
        // Carving from 350 on: its time less the pause is not positive yet, so no rate;
        // the bar stays above the progress value.
        {Tick, 420, 1, 10, 1000, 35, "已发现文件数: 42  已用时间: 05分20秒  预计还需时间: "},
        // 10 MiB in 20 s: 90 MiB left take 180 s.
        {Tick, 470, 1, 10, 4000, 40, "已发现文件数: 42  已用时间: 06分10秒  预计还需时间: 03分00秒"},
        // A lower value does not move the bar back.
        {Tick, 480, 1, 20, 3000, 40, "已发现文件数: 42  已用时间: 06分20秒  预计还需时间: 02分00秒"},
        // Everything scanned: no time left to tell.
        {Tick, 490, 1, 100, 9999, 99, "已发现文件数: 42  已用时间: 06分30秒  预计还需时间: "},
        {Tick, 500, 2, 100, 10000, 100, "扫描已完成！共发现文件数: 42  共用时间: 06分40秒"},
    };
    g_tCarveStart.store(static_cast<uint64_t>(t0 + 350));
    for (const Step &s : steps) {
        scan_phase_set(&scan_params, s.phase);
        scan_params.offset.store(s.phase == 0 ? 0 : MiB + s.doneMiB * MiB);
        g_nScanProgress.store(s.progress);
        if (s.action == Tick) {
            tick(s.at);
        } else {
            clock.now = t0 + s.at;
            h->OnBtnPause();
        }
        EXPECT_EQ(s.bar, bar()) << "at " << s.at;
        EXPECT_EQ(s.text, text()) << "at " << s.at;
    }
    EXPECT_EQ(100, h->m_pausedSeconds);
    // A batch that arrives after the final tick counts in the final text.
    h->OnFoundBatch(new FoundBatch{L"G: 深度扫描结果/图像/jpg"});
    EXPECT_EQ("扫描已完成！共发现文件数: 43  共用时间: 06分40秒", text());
}

// A scan that ends while the user has paused shows its end at the ticker's last tick,
// with the time up to the pause; the ticks before it leave the display as it was.
TEST_F(ProgressTest, AScanEndingWhilePausedShowsItsEnd)
{
    space(100 * MiB);
    g_tCarveStart.store(static_cast<uint64_t>(t0 + 10));
    scan_phase_set(&scan_params, SCAN_PHASE_CARVING);
    scan_params.offset.store(MiB + 50 * MiB);
    g_nScanProgress.store(5000);
    tick(60);
    EXPECT_EQ("已发现文件数: 42  已用时间: 01分00秒  预计还需时间: 00分50秒", text());
    clock.now = t0 + 100;
    CRect r = h->m_pBtnPause->GetWindowRect();
    kit_input::click(h->m_pBtnPause, CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    ASSERT_EQ(0, h->m_running);
    tick(120);
    EXPECT_EQ("已发现文件数: 42  已用时间: 01分00秒  预计还需时间: 00分50秒", text());
    EXPECT_EQ(50, bar());

    scan_phase_set(&scan_params, SCAN_PHASE_DONE);
    g_nScanProgress.store(SCAN_PROGRESS_FULL);
    tick(150);
    EXPECT_EQ("扫描已完成！共发现文件数: 42  共用时间: 01分40秒", text());
    EXPECT_EQ(100, bar());
    // The last batch, handled after the end, counts in the text.
    h->OnFoundBatch(new FoundBatch{L"G: 深度扫描结果/图像/jpg"});
    EXPECT_EQ("扫描已完成！共发现文件数: 43  共用时间: 01分40秒", text());
}

// The listing's bar reaches its cap at three minutes and never passes it, for every cap.
TEST_F(ProgressTest, ListingBarStopsAtItsCap)
{
    for (int cap = 30; cap <= 39; cap++) {
        g_nFakeProgressCap = cap;
        h->m_pProgress->SetValue(0);
        tick(179);
        EXPECT_GT(cap, bar());
        EXPECT_LE(cap * 179 / 300, bar());
        tick(180);
        EXPECT_EQ(cap, bar());
        tick(100000);
        EXPECT_EQ(cap, bar());
    }
}

// Times beyond the int range are shown at its end; a rate of zero and a done count at
// or past the total (also the one a progress base above the offset gives) show no
// time left, never a wrapped one.
TEST_F(ProgressTest, TimesAreClampedAndNeverWrap)
{
    const char *kMax = "596523时14分07秒";
    scan_phase_set(&scan_params, SCAN_PHASE_CARVING);
    space(8ull << 40);
    scan_params.offset.store(MiB + 10 * MiB);
    g_tScanStart = t0 - 3000000000ll;
    // 10 MiB in 10 Mi seconds: one byte a second for 8 TiB.
    g_tCarveStart.store(static_cast<uint64_t>(t0 - static_cast<int64_t>(10 * MiB)));
    tick(0);
    EXPECT_EQ(std::string("已发现文件数: 42  已用时间: ") + kMax + "  预计还需时间: " + kMax, text());

    // Fewer bytes than seconds: a rate of 0.
    g_tCarveStart.store(static_cast<uint64_t>(t0 - static_cast<int64_t>(20 * MiB)));
    tick(0);
    EXPECT_EQ(std::string("已发现文件数: 42  已用时间: ") + kMax + "  预计还需时间: ", text());

    scan_params.progress_base = 20 * MiB;
    g_nScanTotalBytes = 0;
    g_tCarveStart.store(static_cast<uint64_t>(t0 - 10));
    tick(0);
    EXPECT_EQ(std::string("已发现文件数: 42  已用时间: ") + kMax + "  预计还需时间: ", text());
}

// Pause and continue: the button's texts and the run control; a continue after a stop
// leaves the stop.
TEST_F(ProgressTest, PauseButtonPausesAndContinues)
{
    SWindow *button = h->m_pBtnPause;
    auto press = [&] {
        CRect r = button->GetWindowRect();
        kit_input::click(button, CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    };
    press();
    EXPECT_EQ(L"继续扫描", button->GetWindowText());
    EXPECT_EQ(RUN_CONTROL_PAUSE, run_control_get(&scan_params));
    clock.now += 7;
    press();
    EXPECT_EQ(L"暂停扫描", button->GetWindowText());
    EXPECT_EQ(RUN_CONTROL_RUN, run_control_get(&scan_params));
    EXPECT_EQ(7, h->m_pausedSeconds);

    press();
    run_control_stop(&scan_params);
    press();
    EXPECT_EQ(L"暂停扫描", button->GetWindowText());
    EXPECT_EQ(RUN_CONTROL_STOP, run_control_get(&scan_params));
}

} // namespace
} // namespace scanpage

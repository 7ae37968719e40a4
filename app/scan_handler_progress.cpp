// The scan page's progress display (once a second) and the pause button.
#include "app/scan_handler.h"

#include "app/file_type.h"
#include "app/recovery_util.h"
#include "file_recovery/carve/scan_params.h"

#include <climits>

using namespace SOUI;

// Seconds as the time texts take them: 0 to INT_MAX.
static int clamp_seconds(int64_t seconds)
{
    return seconds < 0 ? 0 : seconds > INT_MAX ? INT_MAX : static_cast<int>(seconds);
}

void CScanHandler::OnScanProgress()
{
    // Once the page was left, a tick the stopped scan's ticker posted meanwhile changes
    // nothing. While paused the display freezes, but the end of a scan is shown: the
    // ticker posts it once and then ends. Its time stops at the pause.
    if (m_scanStarted == 0)
        return;
    const bool paused = m_running == 0;
    if (paused && g_nScanProgress.load() < SCAN_PROGRESS_FULL)
        return;
    const int64_t now = paused ? static_cast<int64_t>(m_pauseStart) : m_clock->NowSeconds();
    const int elapsed = clamp_seconds(now - g_tScanStart - m_pausedSeconds);
    const SStringW elapsedText = FormatElapsedTime(elapsed);
    SStringW text;
    if (scan_phase_get(&scan_params) == SCAN_PHASE_LISTING) {
        // A simulated bar: a point about every 300 / cap seconds for three minutes,
        // then the cap, until the carving pass starts.
        const int cap = g_nFakeProgressCap;
        const int bar = elapsed < 180 ? static_cast<int>(static_cast<int64_t>(elapsed) * cap * 100 / 300 / 100) : cap;
        if (m_pProgress != nullptr)
            m_pProgress->SetValue(bar);
        text.Format(L"已发现文件数: %d  已用时间: %s", m_filesFound, elapsedText.c_str());
    } else {
        const int progress = g_nScanProgress.load();
        // The search space is read once per scan, at the first tick of the carving pass.
        if (g_nScanTotalBytes == 0)
            g_nScanTotalBytes = GetScannedBytes(SCANNED_BYTES_ALL);
        if (progress >= SCAN_PROGRESS_FULL) {
            // Also when the pass ended before a tick could read its search space.
            m_doneElapsedText = elapsedText;
            if (m_pProgress != nullptr)
                m_pProgress->SetValue(SCAN_PROGRESS_FULL / 100);
            ShowDoneText();
            return;
        }
        if (g_nScanTotalBytes == 0)
            return;
        const uint64_t done = GetScannedBytes(SCANNED_BYTES_DONE);
        SStringW remaining;
        const int64_t carving = now - static_cast<int64_t>(g_tCarveStart.load()) - m_pausedSeconds;
        if (done > 0 && carving > 0 && done < g_nScanTotalBytes) {
            const uint64_t rate = done / static_cast<uint64_t>(carving);
            if (rate != 0) {
                const uint64_t left = (g_nScanTotalBytes - done) / rate;
                remaining = FormatElapsedTime(clamp_seconds(left > INT_MAX ? INT_MAX : static_cast<int64_t>(left)));
            }
        }
        text.Format(L"已发现文件数: %d  已用时间: %s  预计还需时间: %s", m_filesFound, elapsedText.c_str(),
                    remaining.c_str());
        // The bar never moves back.
        const int bar = progress / 100 > 0 ? progress / 100 : 0;
        if (m_pProgress != nullptr && bar > m_pProgress->GetValue())
            m_pProgress->SetValue(bar);
    }
    if (m_pProText != nullptr)
        m_pProText->SetWindowText(text.c_str());
}

void CScanHandler::ShowDoneText()
{
    if (m_doneElapsedText.empty() || m_pProText == nullptr)
        return;
    SStringW text;
    text.Format(L"扫描已完成！共发现文件数: %d  共用时间: %s", m_filesFound, m_doneElapsedText.c_str());
    m_pProText->SetWindowText(text.c_str());
}

void CScanHandler::OnBtnPause()
{
    const int64_t now = m_clock->NowSeconds();
    if (m_running != 0) {
        if (m_pBtnPause != nullptr)
            m_pBtnPause->SetWindowText(L"继续扫描");
        // Run -> pause only: a stop stays a stop.
        run_control_pause(&scan_params);
        m_pauseStart = static_cast<uint64_t>(now);
        m_running = 0;
    } else {
        if (m_pBtnPause != nullptr)
            m_pBtnPause->SetWindowText(L"暂停扫描");
        // Pause -> run only: a resume never overrides a stop.
        run_control_resume(&scan_params);
        m_pausedSeconds += clamp_seconds(now - static_cast<int64_t>(m_pauseStart));
        m_running = 1;
    }
}

/*
 * The default sink asks its callback for the window on each call, following a window that comes or
 * goes between messages; one static clock serves all callers.
 */
#include "app/worker_env.h"

#include "platform/kit/hostwnd.h"

#include <chrono>
#include <ctime>

MessageSink::~MessageSink() = default;
Clock::~Clock() = default;

bool WindowMessageSink::HasWindow()
{
    return m_window() != nullptr;
}

bool WindowMessageSink::Send(UINT msg, WPARAM wp, LPARAM lp)
{
    return SendMessageDelivered(m_window(), msg, wp, lp) != FALSE;
}

void WindowMessageSink::Post(UINT msg, WPARAM wp, LPARAM lp)
{
    PostMessageW(m_window(), msg, wp, lp);
}

namespace {
class SystemClockImpl : public Clock {
public:
    int64_t NowSeconds() override { return static_cast<int64_t>(time(nullptr)); }
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};
} // namespace

Clock &SystemClock()
{
    static SystemClockImpl clock;
    return clock;
}

WorkerThread::~WorkerThread()
{
    Join();
}

void WorkerThread::Start(std::function<void()> body)
{
    Join();
    // Start joins any earlier thread first, and the flag is cleared before the new thread exists,
    // so Finished() never reports the old run.
    m_finished.store(false, std::memory_order_relaxed);
    m_thread = std::thread([this, body = std::move(body)] {
        body();
        // Release pairs with the acquire in Finished(): a caller that sees true also sees
        // everything the body wrote.
        m_finished.store(true, std::memory_order_release);
    });
}

void WorkerThread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

StopWaiter DefaultStopWaiter()
{
    return [](const std::function<bool()> &done) { SOUI::WaitWhileServingWindows(done, 50); };
}

void PollingStopWaiter(const std::function<bool()> &done)
{
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

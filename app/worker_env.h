#pragma once
// What the worker threads need from the outside world, as interfaces a test can fill:
// the window their messages go to, and the clock they sleep and measure seconds by.
// The default forms go to a kit window and to the system clock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/kit/winuser.h"

// The window that receives a worker's messages. Nothing is sent while it has no window.
class MessageSink {
public:
    virtual ~MessageSink();
    virtual bool HasWindow() = 0;
    // Waits until the receiver has handled the message. False when no window received
    // it (there was none, or it went first): a payload it carries is still the sender's.
    virtual bool Send(UINT msg, WPARAM wp, LPARAM lp) = 0;
    virtual void Post(UINT msg, WPARAM wp, LPARAM lp) = 0;
};

// A kit window, found through a callback each time (the window may come and go).
class WindowMessageSink : public MessageSink {
public:
    explicit WindowMessageSink(std::function<HWND()> window) : m_window(std::move(window)) {}
    bool HasWindow() override;
    bool Send(UINT msg, WPARAM wp, LPARAM lp) override;
    void Post(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    std::function<HWND()> m_window;
};

class Clock {
public:
    virtual ~Clock();
    virtual int64_t NowSeconds() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
};
Clock &SystemClock();

// A joinable worker thread that says when its body has returned, so a stop path can
// keep serving messages the worker sends while it waits, and join only then.
class WorkerThread {
public:
    WorkerThread() = default;
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    void Start(std::function<void()> body);
    bool Finished() const { return !m_thread.joinable() || m_finished.load(std::memory_order_acquire); }
    bool Joinable() const { return m_thread.joinable(); }
    // Joins a thread whose body has returned (or waits for it); nothing when none runs.
    void Join();

private:
    std::thread m_thread;
    std::atomic<bool> m_finished{false};
};

// How a stop path waits on the user-interface thread until done() holds: the default
// keeps the windows served meanwhile (painted, sent and posted messages handled, so a
// worker blocked in a send can finish; the user's input held off), polling every 50 ms.
// No window waits on a disk. Tests whose sinks never block may poll plainly.
typedef std::function<void(const std::function<bool()> &done)> StopWaiter;
StopWaiter DefaultStopWaiter();
void PollingStopWaiter(const std::function<bool()> &done);

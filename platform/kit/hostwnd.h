#pragma once
// Host windows: top-level windows built from a layout resource. A host window has a
// handle that the window-message calls of winuser.h reach; messages go to its
// message map (ProcessWindowMessage) and events of its elements to its event map
// (HandleEvent). What a map does not handle gets the kit's default handling.
#include "platform/kit/app.h" // SLogW, for the lookups below
#include "platform/kit/swnd.h"

#include <QEventLoop>
#include <atomic>
#include <vector>

class QWidget;
class QTimer;

namespace SOUI {

class KitHostWidget;

// Called every 10 ms while registered with a host window.
class ITimelineHandler {
public:
    virtual ~ITimelineHandler() = default;
    virtual void OnNextFrame() = 0;
};

// A window with a handle: the target of SendMessageW, PostMessageW and the others.
class SNativeWnd {
public:
    SNativeWnd();
    virtual ~SNativeWnd();
    SNativeWnd(const SNativeWnd &) = delete;
    SNativeWnd &operator=(const SNativeWnd &) = delete;

    // Worker threads look for the window through its handle (their messages go nowhere
    // once it is null) while this thread may destroy it: read and written atomically.
    std::atomic<HWND> m_hWnd{nullptr};
    HWND GetHwnd() const { return m_hWnd; }
    BOOL IsWindow() const;

    LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0);
    BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0);
    BOOL ShowWindow(int cmd);
    BOOL MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE);
    BOOL CenterWindow(HWND center = nullptr);
    BOOL GetWindowRect(LPRECT rc) const;
    BOOL GetClientRect(LPRECT rc) const;
    BOOL IsWindowVisible() const;
    BOOL EnableWindow(BOOL enable);
    BOOL SetWindowText(LPCWSTR text);
    SStringW GetWindowText() const;
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse);
    BOOL KillTimer(UINT_PTR id);
    BOOL Invalidate();
    virtual BOOL DestroyWindow();

    // The message procedure: every message of the handle arrives here.
    virtual LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);
    QWidget *GetWidget() const;

    // The window behind a handle, or null when it is gone (user-interface thread).
    static SNativeWnd *FromHwnd(HWND hwnd);
    static HWND HwndFromWidget(const QWidget *w);

protected:
    // Creates the top-level widget and the handle.
    HWND CreateNative(HWND owner, bool frameless, bool translucent);
    // After WM_DESTROY, before the handle is released.
    virtual void OnNativeDestroyed() {}

    KitHostWidget *m_widget = nullptr;
    HWND m_hOwner = nullptr;
    std::map<UINT_PTR, QTimer *> m_timers;
};

class SHostWnd : public SNativeWnd {
public:
    explicit SHostWnd(LPCWSTR layoutResId = nullptr);
    ~SHostWnd() override;

    // Builds the window from its layout; a zero size takes the layout's. Null when
    // the layout is missing or malformed.
    HWND Create(HWND owner = nullptr, int x = 0, int y = 0, int cx = 0, int cy = 0);
    BOOL DestroyWindow() override;

    SWindow *GetRoot() const { return m_pRoot; }
    SWindow *FindChildByName(LPCWSTR name, int nDeep = -1) const
    {
        return m_pRoot ? m_pRoot->FindChildByName(name, nDeep) : nullptr;
    }
    SWindow *FindChildByID(int id, int nDeep = -1) const
    {
        return m_pRoot ? m_pRoot->FindChildByID(id, nDeep) : nullptr;
    }
    template <class T> T *FindChildByName2(LPCWSTR name, int nDeep = -1) const
    {
        if (!m_pRoot) {
            SLogW(L"FindChildByName2 Failed, no window of class [%s] with name of [%s] was found within [%d] levels",
                  T::GetClassName(), name, nDeep);
            return nullptr;
        }
        return m_pRoot->FindChildByName2<T>(name, nDeep);
    }
    template <class T> T *FindChildByID2(int id, int nDeep = -1) const
    {
        return m_pRoot ? m_pRoot->FindChildByID2<T>(id, nDeep) : nullptr;
    }

    // The event map. Unhandled events (answer FALSE) get the kit's default handling.
    virtual BOOL HandleEvent(EventArgs *evt);
    // The message map. Unhandled messages (answer FALSE) get the kit's default
    // handling: WM_CLOSE destroys a host window, WM_SYSCOMMAND minimises,
    // maximises, restores or closes.
    virtual BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT &result,
                                      DWORD msgMapId = 0);
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

    // From the elements.
    BOOL OnFireEvent(EventArgs &evt);
    SWindow *GetCapture() const { return m_pCapture; }
    SWindow *SetCapture(SWindow *wnd);
    void RegisterTimelineHandler(ITimelineHandler *handler);
    void UnregisterTimelineHandler(ITimelineHandler *handler);

    const SStringW &GetLayoutId() const { return m_strLayout; }
    BOOL IsResizable() const { return m_bResizable; }

    // Kit internals: events into the window's widgets count as a dispatch, and an
    // element tree destroyed during one is freed when it ends.
    void EnterDispatch() { m_dispatchDepth++; }
    void LeaveDispatch();
    static bool IsLive(const SHostWnd *host);

protected:
    // Defaults for what the maps left.
    virtual LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp);
    virtual BOOL OnDefEvent(EventArgs &evt);
    void FreeTree();

    SStringW m_strLayout;
    SWindow *m_pRoot = nullptr;
    SWindow *m_pCapture = nullptr;
    BOOL m_bResizable = FALSE;
    BOOL m_bTranslucent = FALSE;
    int m_dispatchDepth = 0;
    bool m_freePending = false;
    std::vector<ITimelineHandler *> m_timeline;
    QTimer *m_timelineTimer = nullptr;
    QEventLoop *m_pLoop = nullptr; // the message loop that ends with this window
    friend class SApplication;
};

class SHostDialog : public SHostWnd {
public:
    explicit SHostDialog(LPCWSTR layoutResId = nullptr);

    // Creates the window (unless it exists), sends WM_INITDIALOG, centres it over the
    // owner (the active window when none is given), disables the owner and runs a
    // message loop until EndDialog; the window is then destroyed. Answers the code
    // of the first EndDialog (0 when the window went without one).
    INT_PTR DoModal(HWND owner = nullptr);
    // Ends the modal loop; later calls change nothing.
    void EndDialog(INT_PTR code);
    bool IsEnding() const { return m_bEnding; }
    // The innermost dialog whose modal loop runs now, or null.
    static SHostDialog *GetActiveModal();

protected:
    // IDOK, IDCANCEL and IDCLOSE commands end the dialog with their id.
    BOOL OnDefEvent(EventArgs &evt) override;
    // WM_CLOSE ends the dialog with IDCANCEL; Return and Escape press the visible,
    // enabled buttons with the ids IDOK and IDCANCEL (nothing when there is none).
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

    INT_PTR m_nRetCode = 0;
    bool m_bEnding = false;
    bool m_bModal = false;
};

// Waits on the user-interface thread until done() answers true, handling only the
// messages that other threads send (SendMessageW) meanwhile; done() is asked after
// each batch and at least every poll_ms. A stop path uses it to wait for threads
// that may be blocked sending to a window.
void WaitWhileProcessingSentMessages(const std::function<bool()> &done, DWORD poll_ms = 100);

// Waits on the user-interface thread until done() answers true, asked every poll_ms,
// while the windows stay served: painted, moved, sent and posted messages, timers. Only
// the user's input (clicks, keys, closes) is held off meanwhile, to every window, as
// under a modal dialog. A stop path uses it to wait for threads that may be blocked
// sending to a window or reading a slow disk. Off that thread, or without an
// application, it is WaitWhileProcessingSentMessages.
void WaitWhileServingWindows(const std::function<bool()> &done, DWORD poll_ms = 50);

// Runs call on the user-interface thread, from its event loop; any thread may post one.
// A call never run (the application went first) is destroyed unrun.
void PostUiCall(std::function<void()> call);

// Work for the windows going on off the user-interface thread (a file read for a
// preview, say): counted while an object of this class lives, from the work's start
// until its result has been taken or dropped. Tests wait for it to settle.
class WorkUnderWay {
public:
    WorkUnderWay();
    ~WorkUnderWay();
    WorkUnderWay(const WorkUnderWay &) = delete;
    WorkUnderWay &operator=(const WorkUnderWay &) = delete;
};
int WorkUnderWayCount();

} // namespace SOUI

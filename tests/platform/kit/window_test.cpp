// Host windows and dialogs: events into the event map, the modal loop and its
// results, messages across threads, window state changes.
#include "kit_fixture.h"
#include "support/kit_input.h"

#include "platform/kit/controls.h"
#include "platform/kit/shell.h"
#include "platform/kit/values.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace SOUI;

namespace {

// A click as the user makes it: press and release at the element's centre.
void click(SWindow *w)
{
    QWidget *qw = w->GetWidget();
    QPointF local(qw->width() / 2.0, qw->height() / 2.0);
    QPointF global = qw->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(qw, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(qw, &release);
}

void later(std::function<void()> fn)
{
    QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
}

struct RecordingDialog : SHostDialog {
    RecordingDialog() : SHostDialog(L"LAYOUT:XML_TEST_DLG") {}
    BOOL HandleEvent(EventArgs *e) override
    {
        events.push_back({e->GetID(), e->idFrom, e->nameFrom});
        if (e->GetID() == EVT_CMD && e->nameFrom == L"btn_plain") {
            EndDialog(42);
            return TRUE;
        }
        return FALSE; // the kit's dialog handling
    }
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT &result, DWORD) override
    {
        if (msg == WM_INITDIALOG)
            inits++;
        if (msg == WM_SIZE)
            sizes.push_back(static_cast<int>(wp));
        if (msg == WM_USER + 7) {
            userThread = QThread::currentThread();
            result = static_cast<LRESULT>(wp + lp);
            return TRUE;
        }
        return FALSE;
    }
    struct Ev {
        int id, from;
        SStringW name;
    };
    std::vector<Ev> events;
    std::vector<int> sizes;
    int inits = 0;
    std::atomic<QThread *> userThread{nullptr};
};

class KitWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit_app();
        old = SetShellServices(&shell);
    }
    void TearDown() override { SetShellServices(old == QtShellServices() ? nullptr : old); }
    ScriptedShell shell;
    IShellServices *old = nullptr;
};

} // namespace

TEST_F(KitWindow, ClickReachesHandleEventWithTheSendersIdAndName)
{
    RecordingDialog dlg;
    ASSERT_NE(nullptr, dlg.Create(nullptr));
    dlg.ShowWindow(SW_SHOWNORMAL);
    int subscribed = 0;
    SWindow *plainBtn = dlg.FindChildByName(L"btn_plain");
    plainBtn->GetEventSet()->subscribeEvent(EVT_CMD, [&](EventArgs *) {
        subscribed++;
        return false;
    });
    click(dlg.FindChildByName(L"pro_text")); // a text raises no command
    click(plainBtn);
    ASSERT_EQ(1u, dlg.events.size());
    EXPECT_EQ(EVT_CMD, dlg.events[0].id);
    EXPECT_EQ(0, dlg.events[0].from);
    EXPECT_EQ(SStringW(L"btn_plain"), dlg.events[0].name);
    EXPECT_EQ(1, subscribed); // the element's own subscribers first
    // A press on one element and release elsewhere is no click.
    SWindow *ok = dlg.FindChildByName(L"btn_dir_ok");
    QWidget *qw = ok->GetWidget();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), qw->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(qw, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-50, -50), qw->mapToGlobal(QPointF(-50, -50)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(qw, &release);
    EXPECT_EQ(1u, dlg.events.size());
}

TEST_F(KitWindow, ModalDialogEndsWithTheButtonsResult)
{
    struct Case {
        const wchar_t *button;
        INT_PTR result;
    } cases[] = {{L"btn_dir_ok", IDOK}, {L"btn_dir_cancel", IDCANCEL}, {L"btn_close", IDCLOSE}, {L"btn_plain", 42}};
    for (const Case &c : cases) {
        RecordingDialog dlg;
        later([&] { click(dlg.FindChildByName(c.button)); });
        EXPECT_EQ(c.result, dlg.DoModal()) << SStringA(S_CW2A(c.button));
        EXPECT_EQ(1, dlg.inits);
        EXPECT_FALSE(dlg.IsWindow()); // destroyed at the end of the run
    }
}

TEST_F(KitWindow, FirstEndDialogWins)
{
    RecordingDialog dlg;
    later([&] {
        dlg.EndDialog(IDCLOSE);
        dlg.EndDialog(IDOK);
        click(dlg.FindChildByName(L"btn_dir_cancel"));
    });
    EXPECT_EQ(IDCLOSE, dlg.DoModal());
}

TEST_F(KitWindow, CloseAndKeysEndTheDialog)
{
    {
        RecordingDialog dlg;
        later([&] { dlg.SendMessage(WM_CLOSE); });
        EXPECT_EQ(IDCANCEL, dlg.DoModal());
    }
    struct Case {
        Qt::Key key;
        INT_PTR result;
    } cases[] = {{Qt::Key_Return, IDOK}, {Qt::Key_Escape, IDCANCEL}};
    for (const Case &c : cases) {
        RecordingDialog dlg;
        later([&] {
            QKeyEvent key(QEvent::KeyPress, c.key, Qt::NoModifier);
            QApplication::sendEvent(dlg.GetWidget(), &key);
        });
        EXPECT_EQ(c.result, dlg.DoModal());
    }
}

TEST_F(KitWindow, ModalRunDisablesItsOwnerMeanwhile)
{
    SHostWnd owner(L"LAYOUT:XML_POS");
    ASSERT_NE(nullptr, owner.Create(nullptr));
    owner.ShowWindow(SW_SHOWNORMAL);
    RecordingDialog dlg;
    bool ownerEnabledDuringRun = true;
    later([&] {
        ownerEnabledDuringRun = IsWindowEnabled(owner.m_hWnd);
        dlg.EndDialog(IDOK);
    });
    EXPECT_EQ(IDOK, dlg.DoModal(owner.m_hWnd));
    EXPECT_FALSE(ownerEnabledDuringRun);
    EXPECT_TRUE(IsWindowEnabled(owner.m_hWnd));
}

TEST_F(KitWindow, EndDialogDuringInitSkipsTheLoop)
{
    struct EndsAtInit : RecordingDialog {
        BOOL ProcessWindowMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT &r, DWORD id) override
        {
            if (msg == WM_INITDIALOG)
                EndDialog(IDCANCEL);
            return RecordingDialog::ProcessWindowMessage(h, msg, wp, lp, r, id);
        }
    } dlg;
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
}

TEST_F(KitWindow, SendMessageFromAWorkerReturnsTheHandlersResult)
{
    RecordingDialog dlg;
    ASSERT_NE(nullptr, dlg.Create(nullptr));
    HWND hwnd = dlg.m_hWnd;
    std::atomic<LRESULT> result{-1};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = SendMessageW(hwnd, WM_USER + 7, 40, 2);
        done = true;
    });
    EXPECT_TRUE(pump_until([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(42, result.load());
    EXPECT_EQ(QCoreApplication::instance()->thread(), dlg.userThread.load());
    // On the user-interface thread the call is direct.
    EXPECT_EQ(5, SendMessageW(hwnd, WM_USER + 7, 2, 3));

    dlg.DestroyWindow();
    std::thread late([&] { result = SendMessageW(hwnd, WM_USER + 7, 1, 1); });
    late.join(); // returns at once: nothing here handles messages
    EXPECT_EQ(0, result.load());
    EXPECT_FALSE(PostMessageW(hwnd, WM_USER + 7, 0, 0));
}

TEST_F(KitWindow, SenderBlockedWhenTheWindowGoesGetsZero)
{
    auto *dlg = new RecordingDialog;
    ASSERT_NE(nullptr, dlg->Create(nullptr));
    HWND hwnd = dlg->m_hWnd;
    std::atomic<LRESULT> result{-1};
    std::atomic<bool> started{false};
    std::thread worker([&] {
        started = true;
        result = SendMessageW(hwnd, WM_USER + 7, 1, 1);
    });
    while (!started)
        std::this_thread::yield();
    // Destroy the window without handling the message: the sender must not hang.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    delete dlg;
    worker.join();
    EXPECT_EQ(0, result.load());
    pump_events(); // the queued wake-up finds nothing to do
}

TEST_F(KitWindow, StopWaitHandlesSentMessagesOnly)
{
    RecordingDialog dlg;
    ASSERT_NE(nullptr, dlg.Create(nullptr));
    HWND hwnd = dlg.m_hWnd;
    std::atomic<bool> finished{false};
    std::atomic<LRESULT> result{-1};
    std::atomic<bool> postedRan{false};
    // A worker that must deliver a sent message before it can end, as a collector
    // does while the stop path waits for it.
    std::thread worker([&] {
        result = SendMessageW(hwnd, WM_USER + 7, 3, 4);
        finished = true;
    });
    later([&] { postedRan = true; });
    WaitWhileProcessingSentMessages([&] { return finished.load(); }, 10);
    worker.join();
    EXPECT_EQ(7, result.load());
    EXPECT_FALSE(postedRan.load()); // posted work waits for the event loop
    pump_until([&] { return postedRan.load(); });
}

TEST_F(KitWindow, PostMessageFromAWorkerArrivesOnTheGuiThread)
{
    RecordingDialog dlg;
    ASSERT_NE(nullptr, dlg.Create(nullptr));
    HWND hwnd = dlg.m_hWnd;
    std::atomic<BOOL> posted{FALSE};
    std::thread worker([&] { posted = PostMessageW(hwnd, WM_USER + 7, 0, 0); });
    worker.join();
    EXPECT_TRUE(posted.load());
    EXPECT_EQ(nullptr, dlg.userThread.load()); // not before the loop runs
    EXPECT_TRUE(pump_until([&] { return dlg.userThread.load() != nullptr; }));
    EXPECT_EQ(QCoreApplication::instance()->thread(), dlg.userThread.load());
}

TEST_F(KitWindow, SizeMessagesFollowStateChanges)
{
    RecordingDialog dlg;
    ASSERT_NE(nullptr, dlg.Create(nullptr));
    dlg.ShowWindow(SW_SHOWNORMAL);
    pump_events();
    dlg.sizes.clear();
    dlg.SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE);
    ASSERT_TRUE(pump_until([&] { return !dlg.sizes.empty() && dlg.sizes.back() == SIZE_MAXIMIZED; }));
    dlg.SendMessage(WM_SYSCOMMAND, SC_RESTORE);
    ASSERT_TRUE(pump_until([&] { return dlg.sizes.back() == SIZE_RESTORED; }));
}

TEST_F(KitWindow, DestroyingTheWindowFromItsOwnButtonIsSafe)
{
    struct ClosesItself : SHostWnd {
        ClosesItself() : SHostWnd(L"LAYOUT:XML_TEST_DLG") {}
        BOOL HandleEvent(EventArgs *e) override
        {
            if (e->GetID() == EVT_CMD && e->nameFrom == L"btn_close") {
                DestroyWindow();
                return TRUE;
            }
            return FALSE;
        }
    } wnd;
    ASSERT_NE(nullptr, wnd.Create(nullptr));
    wnd.ShowWindow(SW_SHOWNORMAL);
    click(wnd.FindChildByName(L"btn_close"));
    EXPECT_FALSE(wnd.IsWindow());
    EXPECT_EQ(nullptr, wnd.GetRoot()); // freed once the click was handled
    pump_events();
}

TEST_F(KitWindow, RunEndsWhenTheMainWindowIsDestroyed)
{
    SHostWnd wnd(L"LAYOUT:XML_POS");
    ASSERT_NE(nullptr, wnd.Create(nullptr));
    later([&] { wnd.PostMessage(WM_CLOSE); });
    EXPECT_EQ(0, kit_app()->Run(wnd.m_hWnd));
    EXPECT_FALSE(wnd.IsWindow());
}

// The system's folder chooser speaks the program's language: its buttons and labels
// are Qt's own texts, translated.
TEST_F(KitWindow, FolderChooserSpeaksTheProgramsLanguage)
{
    SetShellServices(nullptr); // the real services, not the scripted ones
    SStringW folder;
    const QStringList texts = kit_input::cancel_folder_chooser(
        [&] { EXPECT_FALSE(GetShellServices()->BrowseForFolder(nullptr, L"选择文件夹", 0x351, folder)); });
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts.contains(QStringLiteral("取消"))) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Cancel")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Look in:")));
}

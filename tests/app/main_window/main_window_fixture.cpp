#include "main_window_fixture.h"

#include "app/controls/control_classes.h"
#include "app/named_ids.h"
#include "app/program_resources.h"
#include "app/recovery_util.h"
#include "platform/text_convert.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>

namespace mainwnd {

SApplication *main_app()
{
    static SApplication *app = [] {
        auto *a = new SApplication(nullptr, nullptr, L"SOUIHOST");
        RegisterCustomControls(*a);
        a->InitXmlNamedID(namedXmlID, NAMED_ID_COUNT, TRUE);
        a->AddResProvider(CreateProgramResProvider(), L"uidef:xml_init");
        return a;
    }();
    return app;
}

std::string utf8(const SStringW &text)
{
    return wide_to_utf8(text);
}

void press(SWindow *w)
{
    ASSERT_NE(nullptr, w);
    ASSERT_TRUE(w->IsVisible(TRUE));
    CRect r = w->GetWindowRect();
    kit_input::click(w, CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

CPoint label_point(SFileList *list, int row)
{
    CRect r = list->GetSubItemRect(row, 0);
    for (int x = r.left; x < r.right; x++)
        if (list->HitCheckBox(row, CPoint(x, (r.top + r.bottom) / 2)) == 2)
            return CPoint(x + 3, (r.top + r.bottom) / 2);
    ADD_FAILURE() << "no label on row " << row;
    return CPoint();
}

void click_row(SFileList *list, int row)
{
    kit_input::click(list, label_point(list, row));
}

void snap(SNativeWnd &window, const char *name)
{
    const char *dir = std::getenv("RECOVERY_SCREENS_DIR");
    if (dir == nullptr || *dir == '\0' || window.GetWidget() == nullptr)
        return;
    kit_input::settle();
    EXPECT_TRUE(window.GetWidget()->grab().save(QString::fromUtf8(dir) + "/" + name + ".png")) << name;
}

std::string rows_dump(SFileList *list)
{
    std::string out;
    for (int row = 0; row < list->GetItemCount(); row++)
        out += utf8(list->GetSubItemText(row, 0)) + "|" + utf8(list->GetSubItemText(row, 1)) + "|" +
               utf8(list->GetSubItemText(row, 2)) + "\n";
    return out;
}

void MainWindowTest::SetUp()
{
    main_app();
    oldShell = SetShellServices(&shell);
    oldSink = SetKitLogSink([this](const SStringW &line) { kitLog.push_back(line); });
}

void MainWindowTest::TearDown()
{
    dlg.reset();
    SetKitLogSink(oldSink);
    SetShellServices(oldShell == QtShellServices() ? nullptr : oldShell);
    // No volume stays open for the next test.
    setenv("RECOVERY_VOLUMES", "", 1);
    RebuildDiskList();
    unsetenv("RECOVERY_VOLUMES");
}

CMainDlg &MainWindowTest::open(const std::string &map)
{
    setenv("RECOVERY_VOLUMES", map.c_str(), 1);
    dlg = std::make_unique<CMainDlg>();
    EXPECT_NE(nullptr, dlg->Create(nullptr));
    dlg->SendMessage(WM_INITDIALOG, 0, 0);
    dlg->ShowWindow(SW_SHOWNORMAL);
    kit_input::settle();
    return *dlg;
}

} // namespace mainwnd

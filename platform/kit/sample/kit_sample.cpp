// A window built only from layout resources, to look at the kit under a real X
// server (scripts/kit-screenshot.sh). It ends by itself after the given number of
// milliseconds (default: when closed).
#include "platform/kit/app.h"
#include "platform/kit/hostwnd.h"
#include "platform/kit/tree.h"

#include <QTimer>
#include <cstdlib>

using namespace SOUI;

int main(int argc, char **argv)
{
    SApplication app;
    app.AddResProvider(CreateResProvider(QStringLiteral(":/sample")), L"uidef:xml_init");
    SHostWnd wnd(L"LAYOUT:XML_SAMPLE");
    if (!wnd.Create(nullptr))
        return 1;
    if (auto *tree = wnd.FindChildByName2<STreeCtrl>(L"tree")) {
        HSTREEITEM c = tree->InsertItem(L"C:   (3个文件)");
        HSTREEITEM docs = tree->InsertItem(L"文档   (2个文件)", -1, -1, 0, c);
        tree->InsertItem(L"照片   (1个文件)", -1, -1, 0, c);
        tree->Expand(c);
        tree->SetCheckState(docs, TRUE);
    }
    wnd.CenterWindow();
    wnd.ShowWindow(SW_SHOWNORMAL);
    if (argc > 1)
        QTimer::singleShot(std::atoi(argv[1]), [&wnd] { wnd.DestroyWindow(); });
    return app.Run(wnd.m_hWnd);
}

// Controls: the three-state tree, painting through the render target, the header,
// the scroll panel, progress, tabs and radio groups, and the shell services.
#include "kit_fixture.h"

#include "platform/kit/controls.h"
#include "platform/kit/header.h"
#include "platform/kit/panel.h"
#include "platform/kit/richedit.h"
#include "platform/kit/shell.h"
#include "platform/kit/tree.h"
#include "platform/kit/values.h"

#include <QHeaderView>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace SOUI;

// Each test gets a fresh host built from the XML_POS layout; kit_app is called before Create, and
// the ASSERT stops the test if no host window was made.
class KitControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit_app();
        ASSERT_NE(nullptr, host.Create(nullptr));
    }
    // A control made from an XML fragment inside the host's root.
    template <class T> T *make(const wchar_t *xml, const wchar_t *name)
    {
        EXPECT_TRUE(host.GetRoot()->CreateChildren(xml));
        return host.FindChildByName2<T>(name);
    }
    SHostWnd host{L"LAYOUT:XML_POS"};
};

TEST_F(KitControls, TreeTicksPropagateAndRaiseEvents)
{
    // checkBox='1' turns on the tick boxes the rest of this test reads and sets.
    auto *tree = make<STreeCtrl>(L"<x><treectrl name='t' pos='0,0,200,200' checkBox='1'/></x>", L"t");
    ASSERT_NE(nullptr, tree);
    HSTREEITEM root = tree->InsertItem(L"C:");
    // The fourth argument is the item data that GetItemData returns; the last one is the parent.
    HSTREEITEM a = tree->InsertItem(L"A", -1, -1, 7, root);
    HSTREEITEM a1 = tree->InsertItem(L"A1", -1, -1, 0, a);
    HSTREEITEM a2 = tree->InsertItem(L"A2", -1, -1, 0, a);
    HSTREEITEM b = tree->InsertItem(L"B", -1, -1, 0, root);
    EXPECT_EQ(7, tree->GetItemData(a));
    EXPECT_EQ(a, tree->GetChildItem(root));
    EXPECT_EQ(b, tree->GetNextSiblingItem(a));
    // GetNextItem walks depth first: after a comes its first child a1, and after a2, the last
    // child, comes a's next sibling b.
    EXPECT_EQ(a1, tree->GetNextItem(a));
    EXPECT_EQ(b, tree->GetNextItem(a2));

    std::vector<std::pair<HSTREEITEM, UINT>> checks;
    // Records each event's item and state, so the test can count what user changes raised and what
    // programmatic changes did not.
    tree->GetEventSet()->subscribeEvent(EVT_TC_CHECKSTATE, [&](EventArgs *e) {
        auto *c = static_cast<EventTCCheckState *>(e);
        checks.emplace_back(c->hItem, c->uCheckState);
        return true;
    });

    // Ticking a folder ticks what lies below it; its parent is partly ticked.
    tree->SetCheckState(a, TRUE);
    EXPECT_EQ(1, tree->GetCheckState(a1));
    EXPECT_EQ(1, tree->GetCheckState(a2));
    // State 2 is partly ticked: root has a ticked and b clear.
    EXPECT_EQ(2, tree->GetCheckState(root));
    EXPECT_TRUE(checks.empty()); // the caller's own change raises nothing

    // The user's click on B's box (through Qt, as a mouse click changes it).
    auto *qb = reinterpret_cast<QTreeWidgetItem *>(b);
    // Exactly one event comes back, for b with state 1; ticking b makes all of root's children
    // ticked, so root turns to 1.
    qb->setCheckState(0, Qt::Checked);
    ASSERT_EQ(1u, checks.size());
    EXPECT_EQ(b, checks[0].first);
    EXPECT_EQ(1u, checks[0].second);
    EXPECT_EQ(1, tree->GetCheckState(root));

    // Marking a folder partly ticked leaves what is below it alone.
    tree->MarkCheckState(a, 2);
    EXPECT_EQ(1, tree->GetCheckState(a1));
    EXPECT_EQ(2, tree->GetCheckState(root));
    // Clicking a partly ticked box ticks everything.
    reinterpret_cast<QTreeWidgetItem *>(a)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(1, tree->GetCheckState(root));
    // Clearing a leaf makes its ancestors partly ticked, clearing all clears them.
    tree->SetCheckState(a1, FALSE);
    EXPECT_EQ(2, tree->GetCheckState(a));
    tree->SetCheckState(root, FALSE);
    EXPECT_EQ(0, tree->GetCheckState(a));
    EXPECT_EQ(0, tree->GetCheckState(b));
    // New items under a ticked folder come ticked, and the folder stays ticked.
    tree->SetCheckState(a, TRUE);
    // A3 takes its parent's ticked state when inserted, so a does not drop to partly ticked.
    HSTREEITEM a3 = tree->InsertItem(L"A3", -1, -1, 0, a);
    EXPECT_EQ(1, tree->GetCheckState(a3));
    EXPECT_EQ(1, tree->GetCheckState(a));
}

TEST_F(KitControls, TreeSelectionRaisesItsEvent)
{
    auto *tree = make<STreeCtrl>(L"<x><treectrl name='t2' pos='0,0,200,200'/></x>", L"t2");
    ASSERT_NE(nullptr, tree);
    HSTREEITEM r1 = tree->InsertItem(L"one");
    HSTREEITEM r2 = tree->InsertItem(L"two");
    std::vector<std::pair<HSTREEITEM, HSTREEITEM>> sels;
    tree->GetEventSet()->subscribeEvent(EVT_TC_SELCHANGED, [&](EventArgs *e) {
        auto *s = static_cast<EventTCSelChanged *>(e);
        sels.emplace_back(s->hOldSel, s->hNewSel);
        return true;
    });
    // The first selection also raises an event; only the second, from r1 to r2, is checked.
    tree->SelectItem(r1);
    tree->SelectItem(r2);
    ASSERT_EQ(2u, sels.size());
    EXPECT_EQ(r1, sels[1].first);
    EXPECT_EQ(r2, sels[1].second);
    EXPECT_EQ(r2, tree->GetSelectedItem());
    // Removing every item clears the selection without raising EVT_TC_SELCHANGED, as the count
    // below confirms.
    tree->RemoveAllItems();
    EXPECT_EQ(nullptr, tree->GetRootItem());
    EXPECT_EQ(2u, sels.size()); // emptying the tree is no user selection
}

// An element that paints a fill, an outline and a line of text.
struct Painted : SWindow {
    SOUI_CLASS_NAME(Painted, SWindow, L"paintedTest")
    UINT textFormat = DT_RIGHT | DT_VCENTER | DT_SINGLELINE;
    void OnPaint(IRenderTarget *rt) override
    {
        // The rectangle is in host coordinates, so every shape is offset from its left and top;
        // with the element at (20,20), the fill covers host (30,30)-(50,50).
        CRect rc = GetWindowRect();
        CRect fill(rc.left + 10, rc.top + 10, rc.left + 30, rc.top + 30);
        rt->FillSolidRect(&fill, RGBA(255, 0, 0, 255));
        CRect frame(rc.left + 40, rc.top + 10, rc.left + 60, rc.top + 30);
        rt->SetPen(RGBA(0, 0, 255, 255));
        rt->DrawRectangle(&frame);
        CRect text(rc.left, rc.top + 40, rc.right, rc.top + 80);
        rt->SetTextColor(RGBA(0, 0, 0, 255));
        // A length of -1 makes DrawText read up to the terminating null.
        rt->DrawText(L"字字", -1, &text, textFormat);
    }
};

// The image starts white and DrawChildren is passed without the background flag, so unpainted
// pixels stay white; pixel (0,0) is the element's top-left corner, so the checks use
// element-relative positions.
static QImage render(SWindow *w)
{
    QImage img(w->GetWidget()->size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    w->GetWidget()->render(&img, QPoint(), QRegion(), QWidget::DrawChildren); // no palette background
    return img;
}

// The horizontal extent of dark pixels in a band of rows, or -1,-1.
static std::pair<int, int> ink_columns(const QImage &img, int top, int bottom)
{
    int lo = -1, hi = -1;
    for (int y = top; y < bottom; y++)
        for (int x = 0; x < img.width(); x++)
            if (qGray(img.pixel(x, y)) < 128) {
                lo = lo < 0 ? x : std::min(lo, x);
                hi = std::max(hi, x);
            }
    return {lo, hi};
}

TEST_F(KitControls, RenderTargetDrawsFillsOutlinesAndPlacedText)
{
    auto *p = new Painted;
    host.GetRoot()->InsertChild(p);
    // The element is 200 by 100; a shift into host coordinates that is wrong would move every
    // shape by 20 pixels.
    CRect place(20, 20, 220, 120); // not at the host's origin: host coordinates
    p->Move(&place);
    QImage img = render(p);
    EXPECT_EQ(qRgb(255, 0, 0), img.pixel(10, 10));
    EXPECT_EQ(qRgb(255, 0, 0), img.pixel(29, 29));
    // The fill spans (10,10)-(30,30) with the right and bottom edges exclusive, so pixel 29 is red
    // and pixel 30 is white.
    EXPECT_EQ(qRgb(255, 255, 255), img.pixel(30, 30)); // right and bottom edges excluded
    // The outline lies on the rectangle's first and last rows and columns.
    EXPECT_EQ(qRgb(0, 0, 255), img.pixel(40, 10));
    // The frame (40,10)-(60,30) draws its last column at 59 and its last row at 29.
    EXPECT_EQ(qRgb(0, 0, 255), img.pixel(59, 29));
    EXPECT_EQ(qRgb(0, 0, 255), img.pixel(50, 29));
    EXPECT_EQ(qRgb(255, 255, 255), img.pixel(50, 20)); // not filled
    EXPECT_EQ(qRgb(255, 255, 255), img.pixel(60, 20));
    // Right-aligned text ends near the right edge, within its rectangle's rows.
    auto cols = ink_columns(img, 40, 80);
    ASSERT_GE(cols.first, 0);
    // The text rectangle spans the element's full 200 width, so right-aligned ink must reach at
    // least column 190 and start past the middle.
    EXPECT_GE(cols.second, 190);
    EXPECT_GT(cols.first, 100);
    // Centred: the ink's middle is the rectangle's middle.
    p->textFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    img = render(p);
    cols = ink_columns(img, 40, 80);
    // Centred within columns 0 to 199, the ink's midpoint should fall within 3 pixels of 100.
    EXPECT_NEAR(100, (cols.first + cols.second) / 2, 3);
    // Measuring agrees with what DT_CALCRECT gives.
    IRenderTarget rt(10, 10);
    rt.SelectFont(p->GetFont());
    SIZE sz;
    rt.MeasureText(L"字字", -1, &sz);
    // DT_CALCRECT widens this 1-pixel rectangle to the text, so its width must equal the measured
    // width.
    CRect calc(5, 5, 6, 6);
    rt.DrawText(L"字字", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(sz.cx, calc.Width());
    EXPECT_GT(sz.cx, 20); // two CJK glyphs at 14 pixels
}

TEST_F(KitControls, ClippingKeepsDrawingInside)
{
    IRenderTarget rt(40, 40);
    CRect clip(10, 10, 20, 20), all(0, 0, 40, 40);
    rt.PushClipRect(&clip);
    // The fill asks for the whole 40 by 40 area, but only the 10 by 10 clip region is painted.
    rt.FillSolidRect(&all, RGBA(0, 255, 0, 255));
    rt.PopClip();
    const QImage &img = *rt.GetImage();
    EXPECT_EQ(qRgba(0, 255, 0, 255), img.pixel(15, 15));
    // Outside the clip the pixel keeps alpha 0, so the target starts out transparent.
    EXPECT_EQ(0u, qAlpha(img.pixel(5, 5)));
    // The one pushed clip was already popped, so popping again fails with E_FAIL.
    EXPECT_EQ(E_FAIL, rt.PopClip());
}

TEST_F(KitControls, SkinsDrawTheirStates)
{
    ISkinObj *skin = GETSKIN(L"skin_btn4", 100);
    ASSERT_NE(nullptr, skin);
    EXPECT_EQ(4, skin->GetStates());
    // The whole strip is 120 by 36, and GetStates reports four states in it.
    EXPECT_EQ(120, skin->GetSkinSize().cx);
    EXPECT_EQ(36, skin->GetSkinSize().cy);
    IRenderTarget rt(10, 10);
    CRect rc(0, 0, 10, 10);
    // The strip's states are four colours from top to bottom.
    const QRgb states[4] = {qRgb(0x1e, 0x78, 0xd5), qRgb(0x3a, 0x8e, 0xe6), qRgb(0x15, 0x5a, 0x9f),
                            qRgb(0x9f, 0xb8, 0xd3)};
    const DWORD flags[4] = {WndState_Normal, WndState_Hover, WndState_PushDown, WndState_Disable};
    for (int i = 0; i < 4; i++) {
        skin->DrawByState(&rt, &rc, flags[i]);
        // The alpha is forced to opaque so that only the colour of each state is compared.
        EXPECT_EQ(states[i], rt.GetImage()->pixel(5, 5) | 0xFF000000u) << i;
    }
    EXPECT_NE(nullptr, GETSKIN(L"_skin.sys.checkbox", 100));
    // An unknown skin name gives null rather than a default skin.
    EXPECT_EQ(nullptr, GETSKIN(L"no_such_skin", 100));
}

TEST_F(KitControls, HeaderKeepsOrderValuesWhenItemsMove)
{
    auto *hdr = make<SHeaderCtrl>(L"<x><header name='h' pos='0,0,300,20' itemSwapEnable='1'/></x>", L"h");
    ASSERT_NE(nullptr, hdr);
    hdr->InsertItem(-1, L"名称", 100);
    hdr->InsertItem(-1, L"时间", 60);
    hdr->InsertItem(-1, L"大小", 40);
    // 100 + 60 + 40 = 200.
    EXPECT_EQ(200, hdr->GetTotalWidth());
    std::vector<std::pair<int, int>> swaps;
    hdr->GetEventSet()->subscribeEvent(EVT_HEADER_ITEMSWAP, [&](EventArgs *e) {
        auto *s = static_cast<EventHeaderItemSwap *>(e);
        swaps.emplace_back(s->iOldIndex, s->iNewIndex);
        return true;
    });
    // moveSection stands for the user's drag and raises one swap event, from 2 to 0.
    hdr->GetHeaderView()->moveSection(2, 0); // the user drags "大小" to the front
    ASSERT_EQ(1u, swaps.size());
    EXPECT_EQ(std::make_pair(2, 0), swaps[0]);
    SHDITEM item;
    ASSERT_TRUE(hdr->GetItem(0, &item));
    // Index 0 now holds the moved column, while iOrder keeps 2, its place at insertion, so
    // GetItemIndexByOrder(2) finds it at 0.
    EXPECT_EQ(2, item.iOrder);
    EXPECT_EQ(40, item.cx);
    EXPECT_EQ(SStringW(L"大小"), item.text);
    EXPECT_EQ(0, hdr->GetItemIndexByOrder(2));
    // Item 1 is now "名称", 100 wide, placed after the 40-wide moved column: (40,0)-(140,20).
    EXPECT_EQ(CRect(40, 0, 140, 20), hdr->GetItemRect(1));
    hdr->SetItemSort(1, ST_UP);
    ASSERT_TRUE(hdr->GetItem(1, &item));
    EXPECT_EQ(static_cast<UINT>(ST_UP), item.stFlag);
    // There are only three items, so index 3 is refused.
    EXPECT_FALSE(hdr->GetItem(3, &item));
}

TEST_F(KitControls, PanelShowsBarsOnlyWhenTheRangeExceedsThePage)
{
    auto *panel = make<SPanel>(L"<x><div name='p' pos='0,0,200,100'/></x>", L"p");
    ASSERT_NE(nullptr, panel);
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    // Range 0..99 holds 100 units, exactly one page of 100, so no bar is shown and the client
    // width stays 200.
    si.nMax = 99; // range equals the page: no bar
    si.nPage = 100;
    panel->SetScrollInfo(si, TRUE);
    EXPECT_FALSE(panel->HasScrollBar(TRUE));
    EXPECT_EQ(200, panel->GetClientRect().Width());
    si.nMax = 499;
    // With a range of 0..499 and a page of 100, the last page starts at 499 - 100 + 1 = 400.
    si.nPos = 1000; // beyond the end: clamped to the last page
    panel->SetScrollInfo(si, TRUE);
    EXPECT_TRUE(panel->HasScrollBar(TRUE));
    // Showing the bar takes its width from the client area.
    EXPECT_EQ(200 - panel->GetSbWidth(), panel->GetClientRect().Width());
    EXPECT_EQ(400, panel->GetScrollPos(TRUE));
    // A page up from 400 moves back one page of 100, to 300.
    panel->OnScroll(TRUE, SB_PAGEUP, 0);
    EXPECT_EQ(300, panel->GetScrollPos(TRUE));
    panel->OnScroll(TRUE, SB_TOP, 0);
    // Line up at the top does not go below 0.
    panel->OnScroll(TRUE, SB_LINEUP, 0);
    EXPECT_EQ(0, panel->GetScrollPos(TRUE));
    // Thumb tracking takes its position from the third argument.
    panel->OnScroll(TRUE, SB_THUMBTRACK, 123);
    EXPECT_EQ(123, panel->GetScrollPos(TRUE));
}

TEST_F(KitControls, ProgressTabsRadiosAndText)
{
    ASSERT_TRUE(host.GetRoot()->CreateChildren(
        L"<x><progress name='pg' pos='0,0,100,10' max='200' value='300'/>"
        L"<tabctrl name='tab' pos='0,20,200,120' tabHeight='0'><page name='p0'/><page name='p1'/><page name='p2'/></tabctrl>"
        L"<radio name='r1' pos='0,130' checked='1'>一</radio><radio name='r2' pos='0,150'>二</radio>"
        L"<richedit name='re' pos='0,170,200,200'/></x>"));
    auto *pg = host.FindChildByName2<SProgress>(L"pg");
    // A value of 300 is above max='200' and is clamped to 200; -5 is clamped to 0.
    EXPECT_EQ(200, pg->GetValue()); // kept within the range
    pg->SetValue(-5);
    EXPECT_EQ(0, pg->GetValue());

    auto *tab = host.FindChildByName2<STabCtrl>(L"tab");
    EXPECT_EQ(3, tab->GetItemCount());
    EXPECT_EQ(0, tab->GetCurSel());
    std::vector<int> changes;
    tab->GetEventSet()->subscribeEvent(EVT_TAB_SELCHANGED, [&](EventArgs *e) {
        changes.push_back(static_cast<EventTabSelChanged *>(e)->uNewSel);
        return true;
    });
    EXPECT_TRUE(tab->SetCurSel(2));
    // Page index 3 is past the last of three pages, so it is refused and raises no event, leaving
    // changes as {2}.
    EXPECT_FALSE(tab->SetCurSel(3));
    EXPECT_TRUE(tab->GetItem(2)->IsVisible(TRUE));
    EXPECT_FALSE(tab->GetItem(0)->IsVisible(TRUE));
    EXPECT_EQ(std::vector<int>{2}, changes);
    // With tabHeight='0' there is no tab row, so the page fills the whole control.
    EXPECT_EQ(tab->GetWindowRect(), tab->GetItem(2)->GetWindowRect()); // no tab row

    auto *r1 = host.FindChildByName2<SRadioBox>(L"r1");
    auto *r2 = host.FindChildByName2<SRadioBox>(L"r2");
    EXPECT_TRUE(r1->IsChecked());
    // The two radios share a parent, and checking r2 unchecks r1.
    r2->SetCheck(TRUE);
    EXPECT_FALSE(r1->IsChecked());

    auto *re = host.FindChildByName2<SRichEdit>(L"re");
    re->SetWindowText(L"abc");
    // Selection 1..2 is "b", which is replaced by one character, giving "a字c", three UTF-16 units
    // long.
    re->SSendMessage(EM_SETSEL, 1, 2);
    re->SSendMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"字"));
    EXPECT_EQ(SStringW(L"a字c"), re->GetWindowText());
    EXPECT_EQ(3, re->SSendMessage(WM_GETTEXTLENGTH));
    re->SSendMessage(EM_SETREADONLY, 1);
    EXPECT_TRUE(re->GetReadOnly());
}

TEST(KitShell, ScriptedResponderAnswersEveryCall)
{
    kit_app();
    ScriptedShell shell;
    // SetShellServices returns the services it replaces; they are put back at the end of the test.
    IShellServices *old = SetShellServices(&shell);
    shell.messageBoxAnswers = {IDCANCEL};
    EXPECT_EQ(IDCANCEL, MessageBoxW(nullptr, L"文件数据正在恢复导出中", L"警告", MB_OKCANCEL | MB_ICONHAND));
    // Only one answer was queued, so this second box gets IDOK; both calls are still recorded.
    EXPECT_EQ(IDOK, MessageBoxW(nullptr, L"x", L"提示", MB_OK)); // queue empty: OK
    ASSERT_EQ(2u, shell.Count(L"MessageBox"));
    EXPECT_EQ(SStringW(L"警告"), shell.calls[0].caption);
    // The type is recorded as passed: MB_OKCANCEL (0x1) | MB_ICONHAND (0x10) = 0x11.
    EXPECT_EQ(0x11u, shell.calls[0].type);

    // Answers are used in order; the empty answer makes the second browse give null.
    shell.folderAnswers = {L"/srv/恢复", L""};
    wchar_t display[260];
    BROWSEINFOW bi{};
    bi.lpszTitle = L"选择文件夹";
    bi.ulFlags = 0x351;
    bi.pszDisplayName = display;
    LPITEMIDLIST pidl = SHBrowseForFolderW(&bi);
    ASSERT_NE(nullptr, pidl);
    wchar_t path[260];
    EXPECT_TRUE(SHGetPathFromIDListW(pidl, path));
    EXPECT_EQ(SStringW(L"/srv/恢复"), SStringW(path));
    // The display name is the last part of the chosen path.
    EXPECT_EQ(SStringW(L"恢复"), SStringW(display));
    CoTaskMemFree(pidl);
    EXPECT_EQ(nullptr, SHBrowseForFolderW(&bi)); // cancelled

    HINSTANCE r = ShellExecuteW(nullptr, L"open", L"AutoUpdate.exe", L"468 P1-468-S2", nullptr, SW_SHOW);
    // A result above 32 is the Win32 signal that ShellExecute succeeded.
    EXPECT_GT(reinterpret_cast<intptr_t>(r), 32);
    ASSERT_EQ(1u, shell.Count(L"ShellExecute"));
    // For ShellExecute the recorded caption holds the parameters.
    EXPECT_EQ(SStringW(L"468 P1-468-S2"), shell.calls.back().caption);
    SetShellServices(old == QtShellServices() ? nullptr : old);
}

TEST(KitShell, CommandLineSplitting)
{
    struct Case {
        const wchar_t *params;
        std::vector<SStringW> args;
    } cases[] = {
        {L"468 P1-468-S2", {L"468", L"P1-468-S2"}},
        {L"  a   b  ", {L"a", L"b"}},
        {L"\"two words\" x", {L"two words", L"x"}},
        {L"\"\" x", {L"", L"x"}},
        {L"say \\\"hi\\\"", {L"say", L"\"hi\""}},
        {L"a;rm -rf /", {L"a;rm", L"-rf", L"/"}}, // no shell: just words
        {L"", {}},
    };
    // A failing case is labelled with its parameter text, converted to narrow text.
    for (const Case &c : cases)
        EXPECT_EQ(c.args, SplitCommandLine(c.params)) << SStringA(S_CW2A(c.params));
}

TEST(KitShell, SystemIconIndexes)
{
    kit_app();
    SHFILEINFOW info{};
    const UINT flags = SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES;
    // With SHGFI_USEFILEATTRIBUTES the path need not exist; the attributes passed decide the icon.
    ASSERT_NE(0u, SHGetFileInfoW(L"P:\\Web", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof(info), flags));
    int folder = info.iIcon;
    SHGetFileInfoW(L"照片", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof(info), flags);
    EXPECT_EQ(folder, info.iIcon); // one icon for every folder
    SHGetFileInfoW(L"report.txt", FILE_ATTRIBUTE_NORMAL, &info, sizeof(info), flags);
    int text = info.iIcon;
    EXPECT_NE(folder, text);
    SHGetFileInfoW(L"readme.txt", FILE_ATTRIBUTE_NORMAL, &info, sizeof(info), flags);
    EXPECT_EQ(text, info.iIcon);
    SHGetFileInfoW(L"C:", FILE_ATTRIBUTE_NORMAL, &info, sizeof(info), flags);
    // A bare drive name with normal attributes gets an icon other than the folder icon.
    EXPECT_NE(folder, info.iIcon);
    // Without the flag the name must exist.
    EXPECT_EQ(0u, SHGetFileInfoW(L"/no/such/file.txt", 0, &info, sizeof(info), SHGFI_SYSICONINDEX));

    IImageList *list = nullptr;
    // The small image list must be 16 pixels wide; the folder index from above must give an icon
    // that can be drawn.
    ASSERT_EQ(S_OK, SHGetImageList(SHIL_SMALL, &list));
    int cx = 0, cy = 0;
    list->GetIconSize(&cx, &cy);
    EXPECT_EQ(16, cx);
    HICON icon = nullptr;
    ASSERT_EQ(S_OK, list->GetIcon(folder, ILD_NORMAL, &icon));
    IRenderTarget rt(16, 16);
    EXPECT_EQ(S_OK, rt.DrawIconEx(0, 0, icon, 16, 16, DI_NORMAL));
    DestroyIcon(icon);
    // An index past the list fails with E_INVALIDARG and sets the output icon to null.
    EXPECT_EQ(E_INVALIDARG, list->GetIcon(100000, ILD_NORMAL, &icon));
    EXPECT_EQ(nullptr, icon);
}

TEST_F(KitControls, KeyStateDragDistanceAndCollation)
{
    // Outside an input event the key state is the desktop's: nothing held here.
    EXPECT_EQ(0, GetKeyState(VK_CONTROL) & 0x8000);
    // While an element handles a mouse event, the keys held with it.
    struct Probe : SWindow {
        // Filled in while the press is being handled, and read back after sendEvent returns.
        short ctrl = 0, shift = 0;
        void OnLButtonDown(UINT, CPoint) override
        {
            ctrl = GetKeyState(VK_CONTROL);
            shift = GetKeyState(VK_SHIFT);
        }
    };
    auto *probe = new Probe;
    host.GetRoot()->InsertChild(probe);
    CRect rc(0, 0, 50, 50);
    probe->Move(&rc);
    QWidget *qw = probe->GetWidget();
    // A left press at (5,5) with Ctrl held; the global position comes from mapToGlobal.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), qw->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(qw, &press);
    EXPECT_NE(0, probe->ctrl & 0x8000);
    EXPECT_EQ(0, probe->shift & 0x8000);
    // Once the event has been handled, the key state is back to the desktop's, with nothing held.
    EXPECT_EQ(0, GetKeyState(VK_CONTROL) & 0x8000);

    EXPECT_EQ(QApplication::startDragDistance(), GetSystemMetrics(SM_CXDRAG));
    EXPECT_EQ(QApplication::startDragDistance(), GetSystemMetrics(SM_CYDRAG));
    EXPECT_EQ(0, GetSystemMetrics(0));

    EXPECT_EQ(0, lstrcmpiW(L"Report.TXT", L"report.txt"));
    EXPECT_LT(lstrcmpiW(L"apple", L"Banana"), 0);
    EXPECT_GT(lstrcmpiW(L"Banana", L"apple"), 0);
    // A null string sorts before an empty one, and two nulls compare equal.
    EXPECT_LT(lstrcmpiW(nullptr, L""), 0);
    EXPECT_EQ(0, lstrcmpiW(nullptr, nullptr));
}

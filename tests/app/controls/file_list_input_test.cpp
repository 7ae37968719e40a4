// The file list under the mouse: clicks, boxes, double-clicks, the band, drags,
// right-clicks, vetoes, Ctrl and Shift steps, hot tracking and header sorting, with
// the events a page receives through its host window's event map.
#include "controls_fixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>

using namespace SOUI;
using kit_input::click;

namespace {

// A point on a row at x pixels from the list area's left edge.
CPoint at(SFileList *l, int row, int x)
{
    CRect r = l->GetSubItemRect(row, 0);
    return CPoint(l->GetListRect().left + x, (r.top + r.bottom) / 2);
}

std::vector<int> flags(SFileList *l)
{
    std::vector<int> out;
    for (int i = 0; i < l->GetItemCount(); i++)
        out.push_back(l->GetCheckState(i));
    return out;
}

const int kBox = 10, kLabel = 30, kElsewhere = 200; // in "lc_file": box, name text, empty part of the name column

// A point right of the last column, from the list area's left edge.
int beyond_columns(SFileList *l)
{
    return l->GetHeaderCtrl()->GetTotalWidth() + 20;
}

class FileListInput : public ControlsTest {
protected:
    SFileList *file(int rows = 8)
    {
        SFileList *l = open_list(L"LAYOUT:XML_LC_FILE", L"lc_file");
        fill(l, rows);
        watch(l);
        kit_input::settle(); // painted once, as a user sees it before clicking
        return l;
    }
    SFileList *disk(int rows = 4)
    {
        SFileList *l = open_list(L"LAYOUT:XML_LC_DISK", L"lc_disk");
        fill(l, rows, 0);
        watch(l);
        kit_input::settle();
        return l;
    }
    void watch(SFileList *l)
    {
        EventRecorder &r = host_of(l).events;
        r.know<EventLCSelChanging>();
        r.know<EventLCSelChanged>();
        r.know<EventFLClick>();
        r.know<EventFLDBClick>();
        r.know<EventFLMenu>();
        r.know<EventFLColClick>();
        r.know<EventFLBeginDrag>();
    }
    // The events of the list's host window since the last call.
    std::vector<int> take(SFileList *l)
    {
        EventRecorder &r = host_of(l).events;
        std::vector<int> ids;
        last.clear();
        for (const EventRecorder::Entry &e : r.entries)
            if (e.id >= EVT_LC_SELCHANGING && e.id <= EVT_FL_BEGINDRAG) {
                ids.push_back(e.id);
                last.push_back(e);
            }
        r.clear();
        return ids;
    }
    int item_of(size_t i) const
    {
        const EventRecorder::Entry &e = last.at(i);
        switch (e.id) {
        case EVT_FL_CLICK:
            return e.as<EventFLClick>().iItem;
        case EVT_FL_DBCLICK:
            return e.as<EventFLDBClick>().iItem;
        case EVT_FL_MENU:
            return e.as<EventFLMenu>().iItem;
        case EVT_FL_BEGINDRAG:
            return e.as<EventFLBeginDrag>().iItem;
        case EVT_LC_SELCHANGING:
            return e.as<EventLCSelChanging>().iNewSel;
        case EVT_LC_SELCHANGED:
            return e.as<EventLCSelChanged>().iNewSel;
        default:
            return -2;
        }
    }
    std::vector<EventRecorder::Entry> last;
};

const std::vector<int> kClickOnly{EVT_FL_CLICK};
const std::vector<int> kStepAndClick{EVT_LC_SELCHANGING, EVT_LC_SELCHANGED, EVT_FL_CLICK};

} // namespace

TEST_F(FileListInput, ClicksInTheFileList)
{
    SFileList *l = file();
    take(l);
    EXPECT_EQ(1, l->HitCheckBox(2, at(l, 2, kBox)));
    EXPECT_EQ(2, l->HitCheckBox(2, at(l, 2, kLabel)));
    EXPECT_EQ(0, l->HitCheckBox(2, at(l, 2, kElsewhere)));
    // The box inverts the tick: a toggle step, then the click.
    click(l, at(l, 2, kBox));
    EXPECT_EQ(kStepAndClick, take(l));
    EXPECT_EQ(2, item_of(2));
    EXPECT_EQ(1, l->GetCheckState(2));
    EXPECT_EQ(2, l->GetSelectedItem());
    click(l, at(l, 2, kBox));
    EXPECT_EQ(0, l->GetCheckState(2));
    take(l);
    // The label and the rest of the row only report the click.
    for (int x : {kLabel, kElsewhere, 450}) {
        click(l, at(l, 4, x));
        EXPECT_EQ(kClickOnly, take(l)) << x;
        EXPECT_EQ(4, item_of(0));
    }
    EXPECT_EQ(0, l->GetCheckedItemCount());
    // Below the last row and right of the last column: empty space.
    click(l, CPoint(100, l->GetListRect().bottom - 5));
    EXPECT_EQ(kClickOnly, take(l));
    EXPECT_EQ(-1, item_of(0));
    ASSERT_LT(beyond_columns(l), l->GetListRect().Width());
    click(l, at(l, 1, beyond_columns(l)));
    EXPECT_EQ(kClickOnly, take(l));
    EXPECT_EQ(-1, item_of(0));
    // A press on one row and a release on another is no click.
    kit_input::press(l, at(l, 1, kBox));
    kit_input::release(l, at(l, 3, kBox));
    EXPECT_TRUE(take(l).empty());
    EXPECT_EQ(0, l->GetCheckedItemCount());
}

TEST_F(FileListInput, DoubleClickSendsOneClick)
{
    SFileList *l = file();
    take(l);
    kit_input::double_click(l, at(l, 3, kLabel));
    EXPECT_EQ((std::vector<int>{EVT_FL_CLICK, EVT_FL_DBCLICK}), take(l));
    EXPECT_EQ(3, item_of(1));
    // A double-click whose release went elsewhere (a dialog it opened took it)
    // leaves the next click whole.
    kit_input::click(l, at(l, 3, kLabel));
    QWidget *qw = l->GetWidget();
    QPointF p(at(l, 5, kBox).x, at(l, 5, kBox).y);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, p, qw->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(qw, &dbl);
    take(l);
    click(l, at(l, 6, kBox));
    EXPECT_EQ(kStepAndClick, take(l));
    EXPECT_EQ(1, l->GetCheckState(6));
}

TEST_F(FileListInput, BandTicksTheRowsItCrosses)
{
    for (bool boxes : {true, false}) {
        SFileList *l = boxes ? file() : disk(6);
        l->SetCheckState(0, 1);
        l->SetCheckState(5, 1);
        take(l);
        // From row 1 (unflagged) down to row 3, as a user drags.
        kit_input::drag(l, at(l, 1, 300), at(l, 3, 330), 6);
        std::vector<int> want = boxes ? std::vector<int>{0, 1, 1, 1, 0, 0, 0, 0} : std::vector<int>{0, 1, 1, 1, 0, 0};
        EXPECT_EQ(want, flags(l)) << boxes;
        EXPECT_EQ(3, l->GetSelectedItem());
        std::vector<int> ids = take(l);
        if (boxes) {
            // Every row whose tick changed, in row order, as a click on it; no other click.
            ASSERT_EQ(std::vector<int>(5, EVT_FL_CLICK), ids);
            std::vector<int> rows;
            for (size_t i = 0; i < ids.size(); i++)
                rows.push_back(item_of(i));
            EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 5}), rows);
        } else {
            EXPECT_TRUE(ids.empty()); // the volume list's band stays silent
        }
    }
}

TEST_F(FileListInput, JitterIsAClickAndDragsBeginOnce)
{
    SFileList *d = disk();
    take(d);
    // A pixel of movement between press and release: still a click.
    kit_input::press(d, at(d, 1, 60));
    kit_input::move(d, at(d, 1, 61), Qt::LeftButton);
    kit_input::release(d, at(d, 1, 61));
    EXPECT_EQ(kStepAndClick, take(d));
    EXPECT_EQ((std::vector<int>{0, 1, 0, 0}), flags(d));

    // On a flagged row a press and moves begin one drag, past the drag distance.
    int far = GetSystemMetrics(SM_CXDRAG) + 1;
    kit_input::press(d, at(d, 1, 60));
    kit_input::move(d, at(d, 1, 62), Qt::LeftButton);
    EXPECT_TRUE(take(d).empty());
    for (int step = 1; step <= 3; step++)
        kit_input::move(d, at(d, 1, 60 + far * step), Qt::LeftButton);
    EXPECT_EQ((std::vector<int>{EVT_FL_BEGINDRAG}), take(d));
    EXPECT_EQ(1, item_of(0));
    EXPECT_EQ(nullptr, host_of(d).GetCapture()); // the drag takes the mouse from here on
    kit_input::release(d, at(d, 3, 60));
    EXPECT_TRUE(take(d).empty()); // released over another row: no click
    EXPECT_EQ(1, d->GetCheckState(1)); // no band ran
}

TEST_F(FileListInput, SingleSelectionClicksAndRightClicks)
{
    SFileList *d = disk();
    take(d);
    click(d, at(d, 2, 60));
    EXPECT_EQ(kStepAndClick, take(d));
    EXPECT_EQ((std::vector<int>{0, 0, 1, 0}), flags(d));
    click(d, at(d, 0, 60));
    EXPECT_EQ((std::vector<int>{1, 0, 0, 0}), flags(d));
    click(d, at(d, 0, 60)); // the selected row again: cleared, still named
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), flags(d));
    EXPECT_EQ(0, d->GetSelectedItem());
    click(d, at(d, 1, 60));
    click(d, CPoint(100, d->GetListRect().bottom - 5)); // empty space clears all
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), flags(d));
    EXPECT_EQ(-1, d->GetSelectedItem());
    take(d);

    // Right-click on an unflagged row's label: the step, then the menu event with the point.
    CPoint p = at(d, 3, 40);
    click(d, p, Qt::RightButton);
    EXPECT_EQ((std::vector<int>{EVT_LC_SELCHANGING, EVT_LC_SELCHANGED, EVT_FL_MENU}), take(d));
    EXPECT_EQ(3, item_of(0));
    const EventFLMenu &menu = last[2].as<EventFLMenu>();
    EXPECT_EQ(3, menu.iItem);
    EXPECT_EQ(p.x, menu.x);
    EXPECT_EQ(p.y, menu.y);
    EXPECT_EQ((std::vector<int>{0, 0, 0, 1}), flags(d));
    // On a flagged row the flags stay; off the label the step selects nothing.
    click(d, p, Qt::RightButton);
    EXPECT_EQ((std::vector<int>{EVT_FL_MENU}), take(d));
    EXPECT_EQ((std::vector<int>{0, 0, 0, 1}), flags(d));
    click(d, at(d, 1, 460), Qt::RightButton);
    EXPECT_EQ((std::vector<int>{EVT_LC_SELCHANGING, EVT_LC_SELCHANGED, EVT_FL_MENU}), take(d));
    EXPECT_EQ(-1, item_of(0));
    EXPECT_EQ(1, item_of(2));
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), flags(d));
}

TEST_F(FileListInput, AVetoedStepChangesNothing)
{
    SFileList *d = disk();
    click(d, at(d, 1, 60));
    take(d);
    host_of(d).events.on_event = [](EventArgs *e) {
        if (e->GetID() == EVT_LC_SELCHANGING)
            static_cast<EventLCSelChanging *>(e)->bCancel = TRUE;
    };
    click(d, at(d, 2, 60));
    EXPECT_EQ((std::vector<int>{EVT_LC_SELCHANGING, EVT_FL_CLICK}), take(d));
    EXPECT_EQ((std::vector<int>{0, 1, 0, 0}), flags(d));
    EXPECT_EQ(1, d->GetSelectedItem());
    host_of(d).events.on_event = nullptr;
}

TEST_F(FileListInput, CtrlAndShiftStepsInAMultipleSelectionList)
{
    SFileList *l = make_list(L"<x><filelist name='m' pos='0,0,500,300' multiSelection='1'><header><items>"
                             L"<item width='300'>a</item></items></header></filelist></x>",
                             L"m");
    fill(l, 6);
    watch(l);
    click(l, at(l, 1, 20));
    click(l, at(l, 3, 20)); // plain clicks invert their row and leave the others
    EXPECT_EQ((std::vector<int>{0, 1, 0, 1, 0, 0}), flags(l));
    take(l);
    click(l, at(l, 4, 20), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(kStepAndClick, take(l));
    EXPECT_EQ((std::vector<int>{0, 1, 0, 1, 0, 0}), flags(l));
    EXPECT_EQ(4, l->GetSelectedItem());
    EXPECT_EQ(3, last[1].as<EventLCSelChanged>().iOldSel);

    click(l, CPoint(100, 290)); // empty space: nothing selected
    EXPECT_EQ(-1, l->GetSelectedItem());
    take(l);
    click(l, at(l, 2, 20), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(kStepAndClick, take(l));
    EXPECT_EQ(-1, last[0].as<EventLCSelChanging>().iOldSel);
    EXPECT_EQ(0, last[1].as<EventLCSelChanged>().iOldSel); // a range from the top
    EXPECT_EQ(2, last[1].as<EventLCSelChanged>().iNewSel);
    EXPECT_EQ((std::vector<int>{0, 1, 0, 1, 0, 0}), flags(l));
    EXPECT_EQ(-1, l->GetSelectedItem());
}

TEST_F(FileListInput, HotRowFollowsThePointerAndLeaves)
{
    SFileList *l = file();
    kit_input::move(l, at(l, 2, 100));
    EXPECT_EQ(2, l->GetHotItem());
    kit_input::move(l, at(l, 5, 100));
    EXPECT_EQ(5, l->GetHotItem());
    kit_input::move(l, at(l, 5, beyond_columns(l)));
    EXPECT_EQ(-1, l->GetHotItem());
    kit_input::move(l, at(l, 4, 100));
    kit_input::leave(l);
    EXPECT_EQ(-1, l->GetHotItem());
    // Not while the left button is held.
    kit_input::move(l, at(l, 6, 100), Qt::LeftButton);
    EXPECT_EQ(-1, l->GetHotItem());
}

TEST_F(FileListInput, SortHeaderSortsAscendingThenDescending)
{
    SFileList *l = make_list(L"<x><filelist name='s' pos='0,0,500,300'><header sortHeader='1'><items>"
                             L"<item width='150'>a</item><item width='150'>b</item><item width='150'>c</item>"
                             L"</items></header></filelist></x>",
                             L"s");
    watch(l);
    const wchar_t *keys[] = {L"b", nullptr, L"A", L"c", nullptr};
    for (int i = 0; i < 5; i++) {
        l->InsertItem(-1, (L"r" + std::to_wstring(i)).c_str());
        if (keys[i])
            l->SetSubItemText(i, 1, keys[i]);
    }
    l->SetSortColumn(0, FALSE);
    click(l, at(l, 1, 20));
    EXPECT_EQ(1, l->GetSelectedItem());
    take(l);
    SHeaderCtrl *hdr = l->GetHeaderCtrl();
    QHeaderView *view = hdr->GetHeaderView();
    auto click_header = [&](int display) {
        int logical = view->logicalIndex(display);
        QPointF p(view->sectionViewportPosition(logical) + 20, view->height() / 2.0);
        QWidget *vp = view->viewport();
        QMouseEvent press(QEvent::MouseButtonPress, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(vp, &press);
        QApplication::sendEvent(vp, &release);
        kit_input::settle();
    };
    auto order = [&] {
        std::vector<SStringW> out;
        for (int i = 0; i < l->GetItemCount(); i++)
            out.push_back(l->GetItemText(i));
        return out;
    };
    auto mark = [&](int display) {
        SHDITEM item;
        item.mask = SHDI_SORTFLAG;
        hdr->GetItem(display, &item);
        return item.stFlag;
    };
    click_header(1);
    EXPECT_EQ((std::vector<int>{EVT_FL_COLCLICK}), take(l));
    EXPECT_EQ(1, last[0].as<EventFLColClick>().iCol);
    EXPECT_EQ(1, last[0].as<EventFLColClick>().bAscending);
    // Rows without text first, then by the user's collation without regard to case.
    std::vector<SStringW> up = order();
    EXPECT_EQ((std::vector<SStringW>{L"r2", L"r0", L"r3"}), std::vector<SStringW>(up.begin() + 2, up.end()));
    EXPECT_EQ(0u, mark(0));
    EXPECT_EQ(static_cast<UINT>(ST_UP), mark(1));
    EXPECT_EQ(-1, l->GetSelectedItem());
    EXPECT_EQ(-1, l->GetPressedItem());

    click_header(1);
    take(l);
    ASSERT_EQ(1u, last.size());
    EXPECT_EQ(0, last[0].as<EventFLColClick>().bAscending);
    std::vector<SStringW> down = order(); // rows without text last
    EXPECT_EQ((std::vector<SStringW>{L"r3", L"r0", L"r2"}), std::vector<SStringW>(down.begin(), down.begin() + 3));
    EXPECT_EQ(static_cast<UINT>(ST_DOWN), mark(1));

    // A page that handles the event sorts for itself: the rows stay.
    int token = l->GetEventSet()->subscribeEvent(EVT_FL_COLCLICK, [](EventArgs *) { return true; });
    std::vector<SStringW> before = order();
    click_header(2);
    EXPECT_EQ(before, order());
    EXPECT_EQ(static_cast<UINT>(ST_UP), mark(2));
    EXPECT_EQ(0u, mark(1));
    l->GetEventSet()->unsubscribeEvent(EVT_FL_COLCLICK, token);

    // Two rows without text compare equal, whichever way: the order stays consistent.
    FileListRow none, some;
    some.cells.resize(2);
    some.cells[1].text.reset(new wchar_t[2]{L'x', 0});
    some.cells[1].length = 1;
    for (UINT m : {static_cast<UINT>(ST_UP), static_cast<UINT>(ST_DOWN)}) {
        FileListSortContext ctx{1, m};
        EXPECT_EQ(0, CompareSubItemText(&ctx, &none, &none));
        EXPECT_EQ(m == ST_UP ? -1 : 1, CompareSubItemText(&ctx, &none, &some));
        EXPECT_EQ(m == ST_UP ? 1 : -1, CompareSubItemText(&ctx, &some, &none));
    }
    EXPECT_EQ(0, CompareSubItemText(nullptr, &none, &some));
}

// The file list as painted (the element grabbed to an image), its geometry after
// scrolling and reordering, and its scroll bars.
#include "controls_fixture.h"

#include <QHeaderView>
#include <climits>

using namespace SOUI;

namespace {

const QColor kWhite(255, 255, 255), kSelected(200, 232, 255), kBorder(150, 182, 205);

// Rows of a list as they are on screen: the colour at a point right of every text.
QColor row_colour(SFileList *l, const QImage &img, int row, int dy = 0)
{
    CRect rc = l->GetSubItemRect(row, 3);
    return pixel(img, l, rc.right - 8, (rc.top + rc.bottom) / 2 + dy);
}

// The first pixel row, from the top of rc, that holds a pixel darker than the
// background (text ink); -1 when there is none.
int ink_top(const QImage &img, SWindow *w, const CRect &rc)
{
    for (int y = rc.top; y < rc.bottom; y++)
        for (int x = rc.left; x < rc.right; x++)
            if (pixel(img, w, x, y).lightness() < 160)
                return y;
    return -1;
}

bool has_colour(const QImage &img, SWindow *w, const CRect &rc, const QColor &c)
{
    for (int y = rc.top; y < rc.bottom; y++)
        for (int x = rc.left; x < rc.right; x++)
            if (pixel(img, w, x, y) == c)
                return true;
    return false;
}

} // namespace

using FileListPaint = ControlsTest;

TEST_F(FileListPaint, RowBackgroundsBorderAndSecondColour)
{
    SFileList *l = open_list(L"LAYOUT:XML_LC_FILE", L"lc_file");
    fill(l, 6);
    l->SetCheckState(1, 1);
    l->SetCheckState(2, 1);
    CRect r2 = l->GetSubItemRect(2, 0);
    kit_input::move(l, CPoint(r2.left + 300, r2.top + 3)); // row 2 is hot
    ASSERT_EQ(2, l->GetHotItem());
    QImage img = grab(l);
    // "colorItemBkgnd2" is stored only: every unflagged row has the item background.
    for (int row : {0, 3, 4, 5})
        EXPECT_EQ(kWhite, row_colour(l, img, row)) << row;
    EXPECT_EQ(kSelected, row_colour(l, img, 1));
    EXPECT_EQ(kSelected, row_colour(l, img, 2));
    // Flagged and hot: a one-pixel border 50 darker than the selected background,
    // its right and bottom lines one pixel inside the row.
    CRect row2(l->GetListRect().left, r2.top, l->GetListRect().left + l->GetHeaderCtrl()->GetTotalWidth(), r2.bottom);
    EXPECT_EQ(kBorder, pixel(img, l, row2.left, row2.top + 10));
    EXPECT_EQ(kBorder, pixel(img, l, row2.right - 1, row2.top + 10));
    EXPECT_EQ(kBorder, pixel(img, l, row2.left + 300, row2.bottom - 1));
    EXPECT_EQ(kSelected, pixel(img, l, row2.left + 1, row2.top + 10));
    EXPECT_NE(kBorder, pixel(img, l, row2.left, r2.top - 10)); // row 1: flagged, not hot

    // A second background set at run time changes nothing either.
    EXPECT_EQ(S_OK, l->SetAttribute(L"colorItemBkgnd2", L"#ff0000", FALSE));
    EXPECT_EQ(img, grab(l));

    // With an item skin the skin draws the row: no border of the list's own.
    EXPECT_EQ(S_OK, l->SetAttribute(L"itemSkin", L"_skin.sys.btn.normal", FALSE));
    img = grab(l);
    EXPECT_NE(kBorder, pixel(img, l, row2.left, row2.top + 10));
    EXPECT_NE(kSelected, row_colour(l, img, 2));
}

TEST_F(FileListPaint, TextTopFollowsTextY)
{
    SFileList *l = open_list(L"LAYOUT:XML_LC_DISK", L"lc_disk");
    l->InsertItem(-1, L"H");
    for (int c = 1; c < 4; c++)
        l->SetSubItemText(0, c, L"H");
    CRect row = l->GetSubItemRect(0, 0);
    auto tops = [&] {
        QImage img = grab(l);
        std::vector<int> out;
        for (int c = 0; c < 4; c++) {
            CRect rc = l->GetSubItemRect(0, c);
            out.push_back(ink_top(img, l, rc));
        }
        return out;
    };
    std::vector<int> centred = tops();
    ASSERT_NE(-1, centred[0]);
    l->SetAttribute(L"text-y", L"2", FALSE);
    std::vector<int> top2 = tops();
    l->SetAttribute(L"text-y", L"8", FALSE);
    std::vector<int> top8 = tops();
    for (int c = 0; c < 4; c++) {
        EXPECT_EQ(top2[0], top2[c]) << c; // one text top for every column
        EXPECT_EQ(centred[0], centred[c]) << c;
        EXPECT_EQ(top2[c] + 6, top8[c]) << c;
    }
    EXPECT_LT(top2[0], centred[0]);
    EXPECT_GE(top2[0], row.top + 2);
}

TEST_F(FileListPaint, HalfRowScrollShowsPartsOfTwoRows)
{
    SFileList *l = open_list(L"LAYOUT:XML_LC_FILE", L"lc_file");
    fill(l, 50);
    CRect list = l->GetListRect();
    ASSERT_EQ(498, list.Height()); // 20 rows and three quarters
    l->SetCheckState(0, 1);
    l->SetCheckState(21, 1);
    l->OnScroll(TRUE, SB_THUMBPOSITION, 12);
    EXPECT_EQ(12, l->GetScrollOrigin().y);
    EXPECT_EQ(0, l->GetTopIndex());
    EXPECT_EQ(list.top - 12, l->GetSubItemRect(0, 0).top);
    QImage img = grab(l);
    int x = l->GetSubItemRect(0, 3).right - 8;
    // The lower half of row 0 at the top of the list area, then row 1.
    EXPECT_EQ(kSelected, pixel(img, l, x, list.top));
    EXPECT_EQ(kSelected, pixel(img, l, x, list.top + 11));
    EXPECT_EQ(kWhite, pixel(img, l, x, list.top + 12));
    // Row 21 shows its top part at the bottom.
    EXPECT_EQ(list.top - 12 + 21 * 24, l->GetSubItemRect(21, 0).top);
    EXPECT_EQ(kSelected, pixel(img, l, x, list.bottom - 1));
    EXPECT_EQ(21, l->GetCountPerPage(TRUE));
    EXPECT_EQ(20, l->GetCountPerPage(FALSE));
    // The hit test sees the same rows.
    EXPECT_EQ(0, l->HitTest(CPoint(100, list.top + 11)));
    EXPECT_EQ(1, l->HitTest(CPoint(100, list.top + 12)));
}

TEST_F(FileListPaint, DraggedColumnsTakeTheirCellsAlong)
{
    const wchar_t *xml = L"<x><filelist name='%s' pos='0,0,560,200' itemHeight='24' checkBox='1'>"
                         L"<header itemSwapEnable='1'><items>%s</items></header></filelist></x>";
    SStringW a, b;
    a.Format(xml, L"a", L"<item width='220'>n</item><item width='140'>t</item><item width='80'>s</item>");
    b.Format(xml, L"b", L"<item width='140'>t</item><item width='220'>n</item><item width='80'>s</item>");
    SFileList *la = make_list(a.c_str(), L"a");
    SFileList *lb = make_list(b.c_str(), L"b");
    fill(la, 3);
    for (int i = 0; i < 3; i++) {
        std::wstring n = std::to_wstring(i);
        lb->InsertItem(-1, (L"t" + n).c_str());
        lb->SetSubItemText(i, 1, (L"file" + n).c_str());
        lb->SetSubItemText(i, 2, (L"s" + n).c_str());
    }
    la->SetCheckState(1, 1);
    lb->SetCheckState(1, 1);
    EXPECT_EQ(CRect(220, 20, 360, 44), la->GetSubItemRect(0, 1));
    // The user drags the second column before the first.
    la->GetHeaderCtrl()->GetHeaderView()->moveSection(1, 0);
    kit_input::settle();
    EXPECT_EQ(CRect(0, 20, 140, 44), la->GetSubItemRect(0, 1));
    EXPECT_EQ(CRect(140, 20, 360, 44), la->GetSubItemRect(0, 0));
    EXPECT_EQ(SStringW(L"file0"), la->GetItemText(0)); // the rows themselves are unchanged
    QImage ia = grab(la), ib = grab(lb);
    EXPECT_EQ(ib.copy(0, 20, 560, 72), ia.copy(0, 20, 560, 72));
}

TEST_F(FileListPaint, CheckBoxAndIconPlaces)
{
    SFileList *f = open_list(L"LAYOUT:XML_LC_FILE", L"lc_file");
    fill(f, 2, 1);
    f->SetCheckState(1, 1);
    QImage img = grab(f);
    // The box: at the row's left plus 4, centred in the row, ticked in state 4.
    const QColor tick(0x1e, 0x78, 0xd5);
    for (int row = 0; row < 2; row++) {
        CRect r = f->GetSubItemRect(row, 0);
        CRect box(r.left + 4, r.top + 4, r.left + 20, r.top + 20);
        EXPECT_EQ(row == 1, has_colour(img, f, box, tick)) << row;
        // The icon follows the box, centred in an item-height square: (24 - 16) / 2.
        CRect icon(box.right + 4, r.top + 4, box.right + 20, r.top + 20);
        EXPECT_EQ(icon_color(1), pixel(img, f, icon.left, icon.top));
        EXPECT_EQ(icon_color(1), pixel(img, f, icon.right - 1, icon.bottom - 1));
        EXPECT_NE(icon_color(1), pixel(img, f, icon.left - 1, icon.top));
        EXPECT_NE(icon_color(1), pixel(img, f, icon.right, icon.bottom - 1));
    }

    SFileList *d = open_list(L"LAYOUT:XML_LC_DISK", L"lc_disk");
    d->InsertItem(-1, L"C:", 0);
    d->InsertItem(-1, L"D:", 7); // an index the image list lacks
    d->InsertItem(-1, L"E:", -1);
    img = grab(d);
    CRect r0 = d->GetSubItemRect(0, 0);
    // No check box: (35 - 16) / 2 from the row's left plus 4 and from its top.
    CRect icon(r0.left + 4 + 9, r0.top + 9, r0.left + 4 + 25, r0.top + 25);
    EXPECT_EQ(icon_color(0), pixel(img, d, icon.left, icon.top));
    EXPECT_EQ(icon_color(0), pixel(img, d, icon.right - 1, icon.bottom - 1));
    EXPECT_NE(icon_color(0), pixel(img, d, icon.left - 1, icon.top));
    EXPECT_NE(icon_color(0), pixel(img, d, icon.left, icon.top - 1));
    for (int row : {1, 2}) {
        CRect r = d->GetSubItemRect(row, 0);
        CRect area(r.left, r.top, r.left + 40, r.bottom);
        EXPECT_FALSE(has_colour(img, d, area, icon_color(0))) << row;
        EXPECT_FALSE(has_colour(img, d, area, icon_color(1))) << row;
    }
    // Given offsets replace the centring.
    d->SetAttribute(L"icon-x", L"2", FALSE);
    d->SetAttribute(L"icon-y", L"3", FALSE);
    img = grab(d);
    EXPECT_EQ(icon_color(0), pixel(img, d, r0.left + 6, r0.top + 3));
    EXPECT_NE(icon_color(0), pixel(img, d, r0.left + 5, r0.top + 3));
}

TEST_F(FileListPaint, ScrollBarsFollowRowsAndWidths)
{
    // A 300 x 200 list: header 20, rows 20, bars 16 wide; the view is 300 x 180.
    struct Case {
        int rows, width;
        bool v, h;
        int vmax, vpage, hmax, hpage;
    } cases[] = {
        {5, 200, false, false, 179, 180, 299, 300},
        {20, 200, true, false, 399, 180, 299, 300},
        {5, 400, false, true, 179, 180, 399, 300},
        {9, 400, true, true, 179, 164, 399, 284}, // the horizontal bar takes the last row's room
        {20, 400, true, true, 399, 164, 399, 284},
    };
    for (const Case &c : cases) {
        SStringW xml;
        xml.Format(L"<x><filelist name='l' pos='0,0,300,200' itemHeight='20' sbWidth='16'><header><items>"
                   L"<item width='%d'>a</item></items></header></filelist></x>",
                   c.width);
        SFileList *l = make_list(xml.c_str(), L"l");
        fill(l, c.rows);
        SCROLLINFO v, h;
        l->GetScrollInfo(v, TRUE);
        l->GetScrollInfo(h, FALSE);
        std::string at = std::to_string(c.rows) + " rows, width " + std::to_string(c.width);
        EXPECT_EQ(c.v, l->HasScrollBar(TRUE)) << at;
        EXPECT_EQ(c.h, l->HasScrollBar(FALSE)) << at;
        EXPECT_EQ(c.vmax, v.nMax) << at;
        EXPECT_EQ(c.vpage, static_cast<int>(v.nPage)) << at;
        EXPECT_EQ(c.hmax, h.nMax) << at;
        EXPECT_EQ(c.hpage, static_cast<int>(h.nPage)) << at;
    }

    // Deleting rows brings the origin back inside the shorter list.
    SFileList *l = make_list(L"<x><filelist name='l' pos='0,0,300,200' itemHeight='20'><header><items>"
                             L"<item width='200'>a</item></items></header></filelist></x>",
                             L"l");
    fill(l, 100);
    l->OnScroll(TRUE, SB_BOTTOM, 0);
    EXPECT_EQ(2000 - 180, l->GetScrollOrigin().y);
    while (l->GetItemCount() > 10)
        l->DeleteItem(0);
    EXPECT_EQ(200 - 180, l->GetScrollOrigin().y);
    EXPECT_EQ(20, l->GetScrollPos(TRUE));
    EXPECT_EQ(l->GetListRect().top - 20, l->GetSubItemRect(0, 0).top);
    l->DeleteAllItems();
    EXPECT_EQ(0, l->GetScrollOrigin().y);
    EXPECT_FALSE(l->HasScrollBar(TRUE));
}

TEST_F(FileListPaint, ExtentsBeyondTheBarsRangeDoNotWrap)
{
    // 30,000 rows of 100,000 pixels: three billion pixels, more than an int holds.
    SFileList *l = make_list(L"<x><filelist name='l' pos='0,0,300,200' itemHeight='100000'><header><items>"
                             L"<item width='200'>a</item></items></header></filelist></x>",
                             L"l");
    fill(l, 30000);
    SCROLLINFO v;
    l->GetScrollInfo(v, TRUE);
    EXPECT_TRUE(l->HasScrollBar(TRUE));
    EXPECT_EQ(INT_MAX - 1, v.nMax);
    l->OnScroll(TRUE, SB_BOTTOM, 0);
    int origin = l->GetScrollOrigin().y;
    EXPECT_GT(origin, 2000000000);
    CRect list = l->GetListRect();
    int row = l->HitTest(CPoint(10, list.top));
    EXPECT_EQ(origin / 100000, row);
    EXPECT_EQ(list.top - origin % 100000, l->GetSubItemRect(row, 0).top);
    // The last row lies far below the list area, not wrapped round above it.
    EXPECT_GT(l->GetSubItemRect(29999, 0).top, list.bottom);
    grab(l);
}

TEST_F(FileListPaint, HitTestsFollowTheHorizontalScroll)
{
    SFileList *l = make_list(L"<x><filelist name='l' pos='0,0,300,200' itemHeight='20' checkBox='1'><header><items>"
                             L"<item width='220'>a</item><item width='140'>b</item><item width='140'>c</item>"
                             L"</items></header></filelist></x>",
                             L"l");
    fill(l, 3);
    kit_input::settle();
    ASSERT_TRUE(l->HasScrollBar(FALSE));
    l->OnScroll(FALSE, SB_THUMBPOSITION, 250); // past the end: the last page
    EXPECT_EQ(200, l->GetScrollOrigin().x);
    EXPECT_EQ(-200, l->GetHeaderCtrl()->GetWindowRect().left); // the header scrolls along
    CRect list = l->GetListRect();
    int y = l->GetSubItemRect(1, 0).top + 10, end = list.left + 500 - 200;
    // The rows end where the scrolled columns end (a point there is outside the list
    // only while the mouse is captured, as during a band).
    EXPECT_EQ(1, l->HitTest(CPoint(end - 2, y)));
    EXPECT_EQ(-1, l->HitTest(CPoint(end + 2, y)));
    // The part test sees the scrolled columns: the check box is out of view, the
    // second column's text starts 20 pixels in.
    EXPECT_EQ(0, l->HitCheckBox(1, CPoint(list.left + 10, y)));
    EXPECT_EQ(2, l->HitCheckBox(1, CPoint(list.left + 22, y)));
    EXPECT_EQ(0, l->HitCheckBox(1, CPoint(list.left + 100, y)));
    EXPECT_EQ(CRect(list.left + 20, y - 10, list.left + 160, y + 10), l->GetSubItemRect(1, 1));
}

TEST_F(FileListPaint, AmpersandsInNamesAreShown)
{
    SFileList *l = make_list(L"<x><filelist name='l' pos='0,0,300,200'><header><items>"
                             L"<item width='200'>a</item></items></header></filelist></x>",
                             L"l");
    l->InsertItem(-1, L"Tom & Jerry.jpg");
    l->InsertItem(-1, L"Tom  Jerry.jpg");
    QImage img = grab(l);
    CRect a = l->GetSubItemRect(0, 0), b = l->GetSubItemRect(1, 0);
    EXPECT_NE(img.copy(a.left, a.top, a.Width(), a.Height()), img.copy(b.left, b.top, b.Width(), b.Height()));
}

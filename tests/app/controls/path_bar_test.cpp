// The path bar's items, clicks and painting, and the system-icon skin.
#include "controls_fixture.h"

#include "app/controls/path_bar.h"
#include "app/controls/sys_icon_skin.h"
#include "platform/kit/values.h"

#include <QFontMetrics>
#include <climits>

using namespace SOUI;

namespace {

// Collects every item's text in index order, so a test can compare the whole list with one check
// after an edit.
std::vector<SStringW> items(SPathBar *bar)
{
    std::vector<SStringW> out;
    for (int i = 0; i < bar->GetItemCount(); i++)
        out.push_back(bar->GetItemText(i));
    return out;
}

class PathBarTest : public ControlsTest {
protected:
    // Each call builds a fresh path bar from markup. It is 400 by 30 pixels at (10,10), and any
    // extra attributes are spliced into the tag. Settling input lets layout finish. Registering
    // EventPathCmd lets the host's recorder decode the command events it catches.
    SPathBar *bar(const wchar_t *attrs = L"")
    {
        Host &h = open(L"LAYOUT:XML_EMPTY");
        SStringW xml;
        xml.Format(L"<x><pathbar name='p' pos='10,10,410,40' %s/></x>", attrs);
        EXPECT_TRUE(h.GetRoot()->CreateChildren(xml.c_str()));
        kit_input::settle();
        h.events.know<EventPathCmd>();
        return h.FindChildByName2<SPathBar>(L"p");
    }
    // The point in the middle of an item.
    CPoint on(SPathBar *b, int index)
    {
        // Treats items as sitting edge to edge from the client rect's left side, so an item starts
        // after the summed widths of those before it. For example, widths 24 and 40 put index 2's
        // left edge 64 pixels in.
        int x = b->GetClientRect().left;
        for (int i = 0; i < index; i++)
            x += b->GetItemWidth(i);
        return CPoint(x + b->GetItemWidth(index) / 2, b->GetClientRect().CenterPoint().y);
    }
};

} // namespace

TEST_F(PathBarTest, ItemsAreAsWideAsTheirTextPlusMarginsAnd24)
{
    SPathBar *plain = bar();
    ASSERT_NE(nullptr, plain);
    // Even an empty text takes 24 pixels, and AddItem returns the new item's index, here 0.
    EXPECT_EQ(0, plain->AddItem(L""));
    EXPECT_EQ(24, plain->GetItemWidth(0));
    plain->AddItem(L"文档 & 照片", 7);
    // Taking off the fixed 24 leaves the text's own width, which must match the font's advance
    // within 2 pixels of rounding.
    int textWidth = plain->GetItemWidth(1) - 24;
    int advance = QFontMetrics(plain->GetFont()).horizontalAdvance(QStringLiteral("文档 & 照片"));
    EXPECT_NEAR(advance, textWidth, 2);

    SPathBar *padded = bar(L"padding='5,0,7,0'");
    padded->AddItem(L"文档 & 照片");
    // Horizontal padding of 5 and 7 adds exactly 12 to the same text: text + 5 + 7 + 24.
    EXPECT_EQ(textWidth + 5 + 7 + 24, padded->GetItemWidth(0));

    EXPECT_EQ(SStringW(L"文档 & 照片"), plain->GetItemText(1));
    EXPECT_EQ(7u, plain->GetItemData(1));
    EXPECT_TRUE(plain->SetItemData(0, 9));
    EXPECT_EQ(9u, plain->GetItemData(0));
    // Index -1 and index 2, one past the last of two items, are both outside the list. Text reads
    // empty, data reads 0 and SetItemData reports failure.
    for (int index : {-1, 2}) {
        EXPECT_EQ(SStringW(), plain->GetItemText(index));
        EXPECT_FALSE(plain->SetItemData(index, 1));
        EXPECT_EQ(0u, plain->GetItemData(index));
    }
}

TEST_F(PathBarTest, DeleteItemsKeepsToTheItems)
{
    SPathBar *b = bar();
    // Each case deletes from a five-item list. A zero count, a negative start, or a start at or
    // past the end removes nothing. A negative count runs to the end. Counts past the end, even
    // INT_MAX from start 2, stop at the last item.
    struct Case {
        int start, count;
        std::vector<SStringW> left;
    } cases[] = {
        {1, 0, {L"a", L"b", L"c", L"d", L"e"}},  {-1, 2, {L"a", L"b", L"c", L"d", L"e"}},
        {5, 1, {L"a", L"b", L"c", L"d", L"e"}},  {1, 2, {L"a", L"d", L"e"}},
        {1, -1, {L"a"}},                         {3, 10, {L"a", L"b", L"c"}},
        {2, INT_MAX, {L"a", L"b"}},              {0, INT_MAX, {}},
        {INT_MAX, INT_MAX, {L"a", L"b", L"c", L"d", L"e"}},
    };
    for (const Case &c : cases) {
        // The list is rebuilt before every case so each one starts from a to e.
        b->DeleteAllItems();
        for (const wchar_t *t : {L"a", L"b", L"c", L"d", L"e"})
            b->AddItem(t);
        b->DeleteItems(c.start, c.count);
        EXPECT_EQ(c.left, items(b)) << c.start << ", " << c.count;
    }
}

TEST_F(PathBarTest, PressAndReleaseOnOneItemRaiseTheCommand)
{
    SPathBar *b = bar();
    EventRecorder &rec = host_of(b).events;
    EventRecorder subscriber; // the same events as the element's subscribers see them
    subscriber.watch<EventPathCmd>(b);
    // No items: a click raises nothing, painting draws nothing.
    QImage empty = grab(b);
    kit_input::click(b, CPoint(50, 20));
    EXPECT_TRUE(rec.of(EVT_PATH_CMD).empty());
    for (const wchar_t *t : {L"C:", L"文档", L"照片"})
        b->AddItem(t);
    // x = 409 is still inside the bar, which ends at 410, but beyond the three short items, so it
    // hits no item.
    EXPECT_EQ(-1, b->HitTest(CPoint(409, 20))); // past the last item
    EXPECT_EQ(1, b->HitTest(on(b, 1)));

    kit_input::click(b, on(b, 1));
    std::vector<EventRecorder::Entry> cmds = rec.of(EVT_PATH_CMD);
    ASSERT_EQ(1u, cmds.size());
    // The event carries the clicked index, the sender's name and a flag that it passed through the
    // host. The separate subscriber sees exactly one EVT_PATH_CMD as well.
    EXPECT_EQ(1, cmds[0].as<EventPathCmd>().iItem);
    EXPECT_EQ(SStringW(L"p"), cmds[0].from);
    EXPECT_TRUE(cmds[0].host);
    EXPECT_EQ((std::vector<int>{EVT_PATH_CMD}), subscriber.ids(EventRecorder::Subscriber));
    EXPECT_EQ(1, subscriber.entries.at(0).as<EventPathCmd>().iItem);
    rec.clear();
    // Pressed on one item, released on another: nothing.
    kit_input::press(b, on(b, 0));
    kit_input::release(b, on(b, 2));
    EXPECT_TRUE(rec.of(EVT_PATH_CMD).empty());
    // Released past the last item: nothing.
    kit_input::press(b, on(b, 2));
    // x = 405 lies in the bar but off every item, so releasing there misses item 2.
    kit_input::release(b, CPoint(405, 20));
    EXPECT_TRUE(rec.of(EVT_PATH_CMD).empty());

    // The item under the mouse gets the skin (hover state), the others nothing.
    kit_input::enter(b, on(b, 2));
    kit_input::move(b, on(b, 2));
    EXPECT_EQ(2, b->GetHotItem());
    QImage img = grab(b);
    // The hover fill is sampled 12 pixels above each item's centre, inside the 30-pixel-high bar.
    // Only the hot item 2 shows it.
    const QColor hoverFill(0xe5, 0xf1, 0xfb);
    CPoint p2 = on(b, 2), p0 = on(b, 0);
    EXPECT_EQ(hoverFill, pixel(img, b, p2.x, p2.y - 12));
    EXPECT_NE(hoverFill, pixel(img, b, p0.x, p0.y - 12));
    EXPECT_NE(empty, img);
    kit_input::leave(b);
    // Leaving the bar resets the hot item to -1.
    EXPECT_EQ(-1, b->GetHotItem());
    b->DeleteAllItems();
    EXPECT_EQ(empty, grab(b));
    // Only the one matched click reached subscribers. The mismatched presses, the hover and the
    // deletion added nothing.
    EXPECT_EQ(1u, subscriber.entries.size());
}

TEST_F(PathBarTest, SystemIconSkin)
{
    ISkinObj *skin = GETSKIN(L"sysiconlist", 100);
    ASSERT_NE(nullptr, skin);
    EXPECT_TRUE(skin->IsClass(L"sysiconlist"));
    SIZE size = skin->GetSkinSize();
    EXPECT_EQ(16, size.cx); // flag 1: the small icons
    EXPECT_EQ(16, size.cy);

    // Draws one index into a fresh 32x32 target and returns a copy of its image, so every call
    // starts from a transparent canvas.
    auto draw = [](ISkinObj *s, int index, CRect rc) {
        IRenderTarget rt(32, 32);
        s->DrawByIndex(&rt, &rc, index);
        return *rt.GetImage();
    };
    QImage one = draw(skin, 1, CRect(4, 4, 20, 20));
    // Index 1 drawn into (4,4)-(20,20) covers exactly that 16x16 square. Its corners hold the icon
    // colour, while (3,3) and (20,20), just outside, stay transparent because a CRect's right and
    // bottom edges are exclusive.
    EXPECT_EQ(icon_color(1), one.pixelColor(4, 4));
    EXPECT_EQ(icon_color(1), one.pixelColor(19, 19));
    EXPECT_EQ(0, one.pixelColor(3, 3).alpha());
    EXPECT_EQ(0, one.pixelColor(20, 20).alpha());
    // Index 0 drawn into the full 32x32 rect reaches the last pixel, so the 16-pixel icon is
    // stretched to fit the rect.
    QImage stretched = draw(skin, 0, CRect(0, 0, 32, 32));
    EXPECT_EQ(icon_color(0), stretched.pixelColor(31, 31));
    // An index the list lacks draws nothing.
    QImage none = draw(skin, 5, CRect(0, 0, 32, 32));
    QImage blank(32, 32, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    EXPECT_EQ(blank, none);
    EXPECT_EQ(blank, draw(skin, -1, CRect(0, 0, 32, 32)));

    // Flags "1" and "0x1" both give 16-pixel icons, and "0" gives 32. "7" and a non-number leave
    // the list without icons: its size is 0 and it draws nothing.
    struct Case {
        const wchar_t *flag;
        int size;
    } cases[] = {{L"1", 16}, {L"0x1", 16}, {L"0", 32}, {L"7", 0}, {L"big", 0}};
    for (const Case &c : cases) {
        SSkinSystemIconList s;
        EXPECT_EQ(S_OK, s.SetAttribute(L"flag", c.flag, TRUE)); // accepted, even when no list answers
        EXPECT_EQ(c.size, s.GetSkinSize().cx) << SStringA(S_CW2A(c.flag));
        if (c.size == 0) {
            EXPECT_EQ(blank, draw(&s, 0, CRect(0, 0, 32, 32)));
        }
    }
    SSkinSystemIconList s;
    // alpha is parsed as a number, so 0x80 becomes 128. An attribute the skin does not take, such
    // as src, returns E_FAIL.
    EXPECT_EQ(S_OK, s.SetAttribute(L"alpha", L"0x80", TRUE));
    EXPECT_EQ(128, s.GetAlpha());
    EXPECT_EQ(E_FAIL, s.SetAttribute(L"src", L"x", TRUE));
}

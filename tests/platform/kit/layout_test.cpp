// Layouts from compiled-in resources: names and ids, includes, styles and object
// defaults, values, the "pos" forms, class-checked lookups.
#include "kit_fixture.h"

#include "platform/kit/controls.h"
#include "platform/kit/qt_bridge.h"
#include "platform/kit/values.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace SOUI;

// The expected values show the byte order: red in the low byte, then green and blue, with alpha in
// the high byte, so "#385e8b" becomes 0xFF8B5E38 with alpha defaulting to 0xFF. Three digits
// repeat each digit ("#f00" as ff0000 gives 0xFF0000FF), and an eighth-digit pair is alpha. Alpha
// in rgba may be a fraction (0.5 gives 0x80) or a byte (128 gives 0x80).
TEST(KitValues, ColoursInTheKitsByteOrder)
{
    struct Case {
        const wchar_t *text;
        bool ok;
        COLORREF value;
    } cases[] = {
        {L"#385e8b", true, 0xFF8B5E38u},        {L"#f00", true, 0xFF0000FFu},
        {L"#11223344", true, 0x44332211u},      {L"rgb(255,0,0)", true, 0xFF0000FFu},
        {L"RGB( 0, 255 ,0 )", true, 0xFF00FF00u}, {L"rgba(0,0,255,0.5)", true, 0x80FF0000u},
        {L"rgba(1,2,3,128)", true, 0x80030201u}, {L"", false, 0},
        {L"#12", false, 0},                     {L"#gg0000", false, 0},
        {L"rgb(1,2)", false, 0},                {L"rgb(256,0,0)", false, 0},
        {L"red", false, 0},
    };
    for (const Case &c : cases) {
        COLORREF v = 0;
        // The streamed text names the failing case, since every case shares one assertion.
        EXPECT_EQ(c.ok, ParseColor(c.text, v)) << SStringA(S_CW2A(c.text));
        // On failure only the answer is checked; v is not compared.
        if (c.ok) {
            EXPECT_EQ(c.value, v) << SStringA(S_CW2A(c.text));
        }
    }
    // The accessors read the same order: red comes from the low byte and alpha from the high byte
    // of 0xFF0000FF.
    EXPECT_EQ(255, GetRValue(0xFF0000FFu));
    EXPECT_EQ(255, GetAValue(0xFF0000FFu));
}

TEST(KitValues, Integers)
{
    int v = 0;
    // A 0x prefix is read as hex, and surrounding spaces are allowed; a trailing unit such as "px"
    // or an empty string is refused.
    EXPECT_TRUE(ParseInt(L"0x25", v));
    EXPECT_EQ(0x25, v);
    EXPECT_TRUE(ParseInt(L" -12 ", v));
    EXPECT_EQ(-12, v);
    EXPECT_FALSE(ParseInt(L"12px", v));
    EXPECT_FALSE(ParseInt(L"", v));
}

// The class name keeps mixed case so the test can show that lookups ignore case while the created
// object reports the name as declared.
struct Shown : SWindow {
    SOUI_CLASS_NAME(Shown, SWindow, L"shownTestClass")
};

TEST(KitFactory, RegistersByLowerCasedTagAndKindAndNeverReplaces)
{
    kit_app(); // elements are Qt widgets
    SObjectFactoryMgr mgr;
    // Its tag differs from Shown's only in case, so both fold to the same lowercased key.
    struct Other : SWindow {
        SOUI_CLASS_NAME(Other, SWindow, L"SHOWNTESTCLASS")
    };
    EXPECT_TRUE(mgr.RegisterWindowClass<Shown>());
    // Same tag in other case: the first registration stays.
    EXPECT_FALSE(mgr.RegisterWindowClass<Other>());
    // Looking up a third spelling still finds Shown's factory, and the object keeps its own
    // casing.
    SObject *o = mgr.CreateObject(ObjectInfo(L"ShownTestClass", Window));
    ASSERT_NE(nullptr, o);
    EXPECT_STREQ(L"shownTestClass", o->GetObjectClass());
    delete o;
    // The same tag as a skin is another registration.
    EXPECT_FALSE(mgr.HasFactory(ObjectInfo(L"shownTestClass", Skin)));
    // Passing true lets the second registration replace the first, which the next lookup shows by
    // returning Other.
    EXPECT_TRUE(mgr.RegisterWindowClass<Other>(true));
    o = mgr.CreateObject(ObjectInfo(L"shownTestClass", Window));
    EXPECT_STREQ(L"SHOWNTESTCLASS", o->GetObjectClass());
    delete o;
}

TEST(KitNamedId, UnsortedTableStillResolves)
{
    SNamedID ids;
    const SNamedID::NAMEDVALUE values[] = {{L"zeta", 3}, {L"alpha", 1}, {L"mid", 2}};
    // Lookups succeed although the table is wrongly marked as sorted. An unknown name answers 0,
    // and NameById maps back from id to name.
    ids.Init(values, 3, TRUE); // claimed sorted, but it is not
    EXPECT_EQ(1, ids.IdByName(L"alpha"));
    EXPECT_EQ(2, ids.IdByName(L"mid"));
    EXPECT_EQ(3, ids.IdByName(L"zeta"));
    EXPECT_EQ(0, ids.IdByName(L"missing"));
    EXPECT_EQ(SStringW(L"mid"), ids.NameById(2));
}

class KitLayout : public ::testing::Test {
protected:
    // Each test needs the shared application, its named-id table and its resource provider before
    // it builds a window.
    void SetUp() override { kit_app(); }
};

TEST_F(KitLayout, DialogLoadsWithNamesIdsIncludesStylesAndValues)
{
    // The layout name is resolved through the resource provider that kit_app installs.
    SHostDialog dlg(L"LAYOUT:XML_TEST_DLG");
    ASSERT_NE(nullptr, dlg.Create(nullptr));
    // Names resolve through the named-id table; explicit ids win.
    struct Row {
        const wchar_t *name;
        int id;
    } rows[] = {{L"title_name", 65554}, {L"pro_text", 65561}, {L"flush_str1", 65563},
                {L"btn_close", IDCLOSE}, {L"btn_dir_ok", IDOK}, {L"btn_dir_cancel", IDCANCEL},
                {L"btn_plain", 0}};
    // btn_plain has neither an explicit id nor an entry in the named-id table, so its id is 0.
    for (const Row &r : rows) {
        SWindow *w = dlg.FindChildByName(r.name);
        ASSERT_NE(nullptr, w) << SStringA(S_CW2A(r.name));
        EXPECT_EQ(r.id, w->GetID()) << SStringA(S_CW2A(r.name));
    }
    EXPECT_EQ(SStringW(L"测试对话框"), dlg.FindChildByName(L"title_name")->GetWindowText());
    EXPECT_EQ(SStringW(L"包含的文本"), dlg.FindChildByName(L"flush_str1")->GetWindowText());
    // The host widget's title carries the same text as the title element.
    EXPECT_EQ(SStringW(L"测试对话框"), SStringW(FromQ(dlg.GetWidget()->windowTitle())));
    // Style class and colour value.
    SWindow *ok = dlg.FindChildByName(L"btn_dir_ok");
    // The style's colour "#385e8b" is parsed in the byte order checked by KitValues.
    EXPECT_EQ(RGBA(0x38, 0x5e, 0x8b, 255), ok->GetStyle().crText[0]);
    EXPECT_EQ(0x25u, ok->GetStyle().textMode);
    EXPECT_EQ(SStringW(L"hand"), ok->GetStyle().cursor);
    EXPECT_NE(SStringW(L"normalbtn"), ok->GetName()); // the style's own name is not applied
    EXPECT_EQ(RGBA(255, 0, 0, 255), dlg.FindChildByName(L"pro_text")->GetStyle().crText[0]);
    // Object defaults: every imgbtn has the hand cursor.
    EXPECT_EQ(SStringW(L"hand"), dlg.FindChildByName(L"btn_close")->GetStyle().cursor);
    // "-27,0" with the skin's natural size (120 x 36 per state).
    EXPECT_EQ(CRect(333, 0, 453, 36), dlg.FindChildByName(L"btn_close")->GetWindowRect());
}

TEST_F(KitLayout, ClassCheckedLookupFailsCleanlyAndLogs)
{
    SHostWnd wnd(L"LAYOUT:XML_TEST_DLG");
    ASSERT_NE(nullptr, wnd.Create(nullptr));
    std::vector<SStringW> lines;
    // The sink returns the previous one so it can be restored; until then, each log line is
    // collected here.
    KitLogSink old = SetKitLogSink([&](const SStringW &l) { lines.push_back(l); });
    EXPECT_NE(nullptr, wnd.FindChildByName2<SButton>(L"btn_dir_ok"));
    EXPECT_NE(nullptr, wnd.FindChildByName2<SWindow>(L"btn_dir_ok")); // a button is a window
    EXPECT_EQ(nullptr, wnd.FindChildByName2<SProgress>(L"btn_dir_ok"));
    EXPECT_EQ(nullptr, wnd.FindChildByName2<SButton>(L"no_such_name"));
    SetKitLogSink(old);
    // Only two lookups failed: the class mismatch and the missing name. Successful lookups log
    // nothing.
    ASSERT_EQ(2u, lines.size());
    // The message gives the class by its lowercased tag and the default depth of -1.
    EXPECT_EQ(SStringW(L"FindChildByName2 Failed, no window of class [progress] with name of [btn_dir_ok] was "
                       L"found within [-1] levels"),
              lines[0]);
    // Depth limits: the included text is a child of the root, one level down.
    SWindow *root = wnd.GetRoot();
    // Depth 1 searches direct children only, and depth 0 finds nothing.
    EXPECT_NE(nullptr, root->FindChildByName(L"flush_str1", 1));
    EXPECT_EQ(nullptr, root->FindChildByName(L"flush_str1", 0));
}

TEST_F(KitLayout, MissingLayoutGivesNoWindow)
{
    SHostWnd wnd(L"LAYOUT:XML_NOT_THERE");
    std::vector<SStringW> lines;
    KitLogSink old = SetKitLogSink([&](const SStringW &l) { lines.push_back(l); });
    // A layout that is not found makes Create return null, leaves no window behind and logs
    // exactly one line.
    EXPECT_EQ(nullptr, wnd.Create(nullptr));
    SetKitLogSink(old);
    EXPECT_FALSE(wnd.IsWindow());
    EXPECT_EQ(1u, lines.size());
}

TEST_F(KitLayout, PosForms)
{
    SHostWnd wnd(L"LAYOUT:XML_POS");
    ASSERT_NE(nullptr, wnd.Create(nullptr));
    struct Row {
        const wchar_t *name;
        CRect rc;
    } rows[] = {
        {L"abs", CRect(10, 20, 110, 70)},
        {L"from_end", CRect(10, 20, 390, 280)},
        {L"right_zero", CRect(0, 0, 400, 30)},
        {L"centre", CRect(150, 125, 250, 175)},
        {L"prev", CRect(255, 20, 295, 30)},      // 5 right of "centre"
        {L"percent", CRect(40, 150, 360, 300)},
        {L"fill", CRect(0, 0, 400, 300)},
        {L"two_values", CRect(30, 40, 90, 55)},
        {L"inner", CRect(10, 5, 190, 95)},       // inside the parent's padding
    };
    // The "fill" row shows a 400 by 300 client. "centre" is a 100 by 50 box at (400-100)/2=150 and
    // (300-50)/2=125. "percent" takes 10% and 90% of 400 (40, 360) and 50% of 300 (150).
    for (const Row &r : rows) {
        SWindow *w = wnd.FindChildByName(r.name);
        ASSERT_NE(nullptr, w) << SStringA(S_CW2A(r.name));
        EXPECT_EQ(r.rc, w->GetWindowRect()) << SStringA(S_CW2A(r.name));
    }
    // A resize lays the window out again.
    wnd.MoveWindow(0, 0, 500, 400);
    // After the resize to 500 by 400, the right and bottom edges stay 10 and 20 from the far
    // sides: 490 and 380.
    EXPECT_EQ(CRect(10, 20, 490, 380), wnd.FindChildByName(L"from_end")->GetWindowRect());
    // Changing "pos" at run time moves the element.
    SWindow *abs = wnd.FindChildByName(L"abs");
    // "@5,@6" gives a size rather than a corner, so the element becomes 5 by 6 at the origin.
    abs->SetAttribute(L"pos", L"0,0,@5,@6", FALSE);
    EXPECT_EQ(CRect(0, 0, 5, 6), abs->GetWindowRect());
    // A "pos" with three values is refused with E_FAIL.
    EXPECT_EQ(E_FAIL, abs->SetAttribute(L"pos", L"1,2,3", FALSE));
}

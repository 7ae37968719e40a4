// The file list's rows and columns, its creation from a layout and its attributes.
#include "controls_fixture.h"

#include "app/controls/chat_edit.h"
#include "platform/kit/values.h"

using namespace SOUI;

namespace {

const wchar_t *kFourColumns = L"<x><filelist name='l' pos='0,0,560,260' itemHeight='24'><header>"
                              L"<items><item width='200'>a</item><item width='120'>b</item>"
                              L"<item width='100'>c</item><item width='100'>d</item></items>"
                              L"</header></filelist></x>";

std::vector<SStringW> texts(SFileList *l)
{
    std::vector<SStringW> out;
    for (int i = 0; i < l->GetItemCount(); i++)
        out.push_back(l->GetItemText(i));
    return out;
}

} // namespace

// Another class under the chat edit's name.
class PlainChat : public SRichEdit {
    // Registers a plain rich edit under the chat edit's class name, so the registration test can
    // put that name in a factory manager before the custom controls are registered.
    SOUI_CLASS_NAME(PlainChat, SRichEdit, L"chatedit")
};

using FileListModel = ControlsTest;

// The header has no items, so the list starts with zero columns. Rows can only be added once a
// column exists, and deleting that column makes the row count read zero again.
TEST_F(FileListModel, WithoutColumnsThereAreNoRows)
{
    SFileList *l = make_list(L"<x><filelist name='l' pos='0,0,300,200'><header/></filelist></x>", L"l");
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(0, l->GetColumnCount());
    // With no columns, InsertItem refuses the row and returns -1 instead of an index.
    EXPECT_EQ(-1, l->InsertItem(0, L"a"));
    EXPECT_EQ(0, l->GetItemCount());
    // A column makes rows possible; deleting it hides them again.
    EXPECT_EQ(0, l->InsertColumn(-1, L"name", 100));
    EXPECT_EQ(0, l->InsertItem(-1, L"a"));
    EXPECT_EQ(1, l->GetItemCount());
    EXPECT_TRUE(l->DeleteColumn(0));
    EXPECT_EQ(0, l->GetItemCount());
    // Once the only column is gone, row 0 reads as empty text, as it would for any out-of-range
    // row.
    EXPECT_EQ(SStringW(), l->GetItemText(0));
}

// Trace of the inserts: -1 puts "b" at 0, and 7 is past the end so "c" goes to 1. Index 0 puts "a"
// at the top, and 3 equals the count of 3 so "d" is appended. The null text goes to 4, giving a,
// b, c, d and an empty name.
TEST_F(FileListModel, InsertPlacesRowsAndOutOfRangeCallsChangeNothing)
{
    SFileList *l = make_list(kFourColumns, L"l");
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(0, l->InsertItem(-1, L"b"));
    EXPECT_EQ(1, l->InsertItem(7, L"c"));  // past the end: appended
    EXPECT_EQ(0, l->InsertItem(0, L"a"));  // at the top: the others move down
    EXPECT_EQ(3, l->InsertItem(3, L"d"));  // at the count: appended
    EXPECT_EQ(4, l->InsertItem(-1, nullptr, 1)); // no text: an empty first cell
    EXPECT_EQ((std::vector<SStringW>{L"a", L"b", L"c", L"d", L""}), texts(l));

    // Here count is 5 and columns is 4, so the valid sub-item indexes are 0 to 3 and the valid
    // rows are 0 to 4.
    int count = l->GetItemCount(), columns = l->GetColumnCount();
    EXPECT_TRUE(l->SetSubItemText(0, columns - 1, L"last"));
    EXPECT_FALSE(l->SetSubItemText(0, columns, L"x"));
    EXPECT_FALSE(l->SetSubItemText(0, -1, L"x"));
    EXPECT_FALSE(l->SetSubItemText(count, 0, L"x"));
    EXPECT_FALSE(l->SetSubItemText(-1, 0, L"x"));
    // The marker's address serves as item data; only an in-range row may store it.
    int marker = 0;
    // Rows -1 and count sit just outside each end. Every getter gives its empty value, every
    // setter returns false and DeleteItem leaves the count alone.
    for (int row : {-1, count}) {
        EXPECT_EQ(SStringW(), l->GetItemText(row));
        EXPECT_FALSE(l->SetItemData(row, &marker));
        EXPECT_EQ(nullptr, l->GetItemData(row));
        EXPECT_EQ(0, l->GetCheckState(row));
        EXPECT_FALSE(l->SetCheckState(row, 1));
        EXPECT_TRUE(l->GetSubItemRect(row, 0).IsRectNull());
        l->DeleteItem(row);
    }
    EXPECT_TRUE(l->GetSubItemRect(0, columns).IsRectNull());
    EXPECT_TRUE(l->GetSubItemRect(0, -1).IsRectNull());
    EXPECT_EQ(count, l->GetItemCount());
    EXPECT_EQ(0, l->GetCheckedItemCount());
    EXPECT_TRUE(l->SetItemData(2, &marker));
    EXPECT_EQ(&marker, l->GetItemData(2));
}

// The flags are set in the order 1, 4, 2. First and last checked go by row index, not by the order
// of setting, so they are 1 and 4. Clearing 4 makes 2 the last.
TEST_F(FileListModel, CheckedRowsAreCountedAndFound)
{
    SFileList *l = make_list(kFourColumns, L"l");
    fill(l, 6);
    EXPECT_EQ(-1, l->GetFirstCheckedItem());
    EXPECT_EQ(-1, l->GetLastCheckedItem());
    for (int row : {1, 4, 2})
        EXPECT_TRUE(l->SetCheckState(row, 1));
    EXPECT_EQ(3, l->GetCheckedItemCount());
    EXPECT_EQ(1, l->GetFirstCheckedItem());
    EXPECT_EQ(4, l->GetLastCheckedItem());
    EXPECT_TRUE(l->SetCheckState(4, 0));
    EXPECT_EQ(2, l->GetLastCheckedItem());
    // The check flag and the selected index are separate: neither one writes the other.
    EXPECT_EQ(-1, l->GetSelectedItem()); // writing a flag selects nothing
    l->SetSelectedItem(3);
    EXPECT_EQ(3, l->GetSelectedItem());
    EXPECT_EQ(0, l->GetCheckState(3)); // selecting writes no flag
}

// The hot and pressed values are plain indexes. Deleting row 0 leaves them at 3 and 2, so they now
// name the rows that were 4 and 3. DeleteAllItems resets only the selection to -1.
TEST_F(FileListModel, DeletingRowsKeepsTheHotAndPressedIndexes)
{
    SFileList *l = make_list(kFourColumns, L"l");
    // Hot tracking has to be on before the move below can set a hot row.
    l->SetAttribute(L"hotTrack", L"1", FALSE);
    fill(l, 5);
    CRect r3 = l->GetSubItemRect(3, 0);
    kit_input::move(l, CPoint(r3.left + 40, r3.top + 5));
    EXPECT_EQ(3, l->GetHotItem());
    CRect r2 = l->GetSubItemRect(2, 0);
    // A right-click sets the pressed row, which is kept for the delete checks below.
    kit_input::click(l, CPoint(r2.left + 40, r2.top + 5), Qt::RightButton);
    EXPECT_EQ(2, l->GetPressedItem());
    l->SetSelectedItem(1);
    l->DeleteItem(0);
    EXPECT_EQ((std::vector<SStringW>{L"file1", L"file2", L"file3", L"file4"}), texts(l));
    EXPECT_EQ(3, l->GetHotItem());
    EXPECT_EQ(2, l->GetPressedItem());
    EXPECT_EQ(1, l->GetSelectedItem());
    l->DeleteAllItems();
    EXPECT_EQ(0, l->GetItemCount());
    EXPECT_EQ(3, l->GetHotItem());
    EXPECT_EQ(2, l->GetPressedItem());
    EXPECT_EQ(-1, l->GetSelectedItem());
    // Stale indexes reach no row.
    EXPECT_EQ(0, l->GetCheckState(3));
    l->RedrawItem(3);
    grab(l);
}

// Each column change resizes every row's cells, and an out-of-range column index is refused.
TEST_F(FileListModel, ColumnsFollowTheHeader)
{
    SFileList *l = make_list(kFourColumns, L"l");
    fill(l, 3);
    // A new column widens every row: its cells exist and start empty.
    EXPECT_EQ(4, l->InsertColumn(-1, L"e", 60));
    EXPECT_EQ(5, l->GetColumnCount());
    for (int row = 0; row < 3; row++)
        EXPECT_TRUE(l->SetSubItemText(row, 4, L"new"));
    // After the insert there are five columns (0 to 4), so 5 is one past the end.
    EXPECT_FALSE(l->DeleteColumn(5));
    EXPECT_FALSE(l->DeleteColumn(-1));
    EXPECT_TRUE(l->DeleteColumn(4));
    EXPECT_EQ(4, l->GetColumnCount());

    // Deleting column 1 of 4 leaves columns 2 and 3 on their own cells: the list
    // looks as one built with the three remaining columns from the start.
    EXPECT_TRUE(l->DeleteColumn(1));
    // The reference list has only columns a, c and d from the start, and its rows hold their texts
    // in those three columns. The pixel comparison only matches if l kept its cells for c and d
    // after column b was deleted.
    SFileList *ref = make_list(L"<x><filelist name='r' pos='0,0,560,260' itemHeight='24'><header>"
                               L"<items><item width='200'>a</item><item width='100'>c</item>"
                               L"<item width='100'>d</item></items></header></filelist></x>",
                               L"r");
    for (int i = 0; i < 3; i++) {
        ref->InsertItem(-1, (L"file" + std::to_wstring(i)).c_str());
        ref->SetSubItemText(i, 1, (L"s" + std::to_wstring(i)).c_str());
        ref->SetSubItemText(i, 2, (L"p" + std::to_wstring(i)).c_str());
    }
    // After the delete, l has three columns: index 2 is the last valid one and 3 is refused.
    EXPECT_TRUE(l->SetSubItemText(0, 2, L"p0"));
    EXPECT_FALSE(l->SetSubItemText(0, 3, L"x"));
    CRect listArea = l->GetListRect();
    // Only the first three rows are compared: a 560-pixel-wide strip, 3 × 24 high, starting at the
    // list area's top.
    EXPECT_EQ(grab(ref).copy(0, listArea.top, 560, 3 * 24), grab(l).copy(0, listArea.top, 560, 3 * 24));
    // Rows go with every cell they were given, whatever columns went before.
    l->DeleteItem(0);
    l->DeleteAllItems();
}

// A filelist whose only child is a plain window is never created. The failure is written to the
// kit log sink with the element's name in the line.
TEST_F(FileListModel, CreationNeedsAHeaderAndPlacesIt)
{
    std::vector<SStringW> log;
    // The sink is swapped in only while the children are created and is restored before the
    // checks, so later log lines go back to the previous sink.
    KitLogSink before = SetKitLogSink([&](const SStringW &line) { log.push_back(line); });
    Host &h = open(L"LAYOUT:XML_EMPTY");
    h.GetRoot()->CreateChildren(L"<x><filelist name='nohdr' pos='0,0,300,200'><window name='w'/></filelist></x>");
    SetKitLogSink(before);
    EXPECT_EQ(nullptr, h.FindChildByName(L"nohdr"));
    ASSERT_FALSE(log.empty());
    EXPECT_NE(std::wstring::npos, log.back().find(L"nohdr"));

    // The first header in child order is the one; it spans the top of the client area.
    SFileList *l = open_list(L"LAYOUT:XML_LC_DISK", L"lc_disk");
    ASSERT_NE(nullptr, l);
    SHeaderCtrl *hdr = l->GetHeaderCtrl();
    ASSERT_NE(nullptr, hdr);
    EXPECT_EQ(SStringW(L"lc_disk_header"), hdr->GetName());
    CRect client = l->GetClientRect();
    // The 40-pixel header takes the full client width at the top, and the list area starts right
    // under it.
    EXPECT_EQ(CRect(client.left, client.top, client.right, client.top + 40), hdr->GetWindowRect());
    EXPECT_EQ(client.top + 40, l->GetListRect().top);
}

TEST_F(FileListModel, AttributesOfTheLayoutsAndTheirValues)
{
    SFileList *file = open_list(L"LAYOUT:XML_LC_FILE", L"lc_file");
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(24, file->GetItemHeight());
    EXPECT_EQ(20, file->GetHeaderHeight());
    EXPECT_TRUE(file->IsCheckBoxOn());
    EXPECT_TRUE(file->IsMultiSelection());
    EXPECT_TRUE(file->IsHotTrack());
    EXPECT_EQ(RGBA(250, 250, 250, 255), file->GetItemBkgnd2());
    EXPECT_EQ(0xFFFFFFFFu, file->GetItemBkgnd());
    EXPECT_EQ(0xFFFFE8C8u, file->GetItemSelBkgnd());
    EXPECT_EQ(0x80FFE8C8u, file->GetItemHotBkgnd());
    EXPECT_NE(nullptr, file->GetIconSkin());
    EXPECT_EQ(GETSKIN(L"_skin.sys.checkbox", 100), file->GetCheckSkin());
    EXPECT_EQ(4, file->GetColumnCount());
    EXPECT_TRUE(file->GetEventSet()->isEventPresent(EVT_FL_BEGINDRAG));
    EXPECT_FALSE(file->GetEventSet()->isEventPresent(13024));
    EXPECT_TRUE(file->IsFocusable());
    EXPECT_TRUE(file->GetHeaderCtrl()->IsItemSwapEnabled()); // the user may drag columns

    SFileList *disk = open_list(L"LAYOUT:XML_LC_DISK", L"lc_disk");
    EXPECT_EQ(35, disk->GetItemHeight());
    EXPECT_EQ(40, disk->GetHeaderHeight());
    EXPECT_FALSE(disk->IsCheckBoxOn());
    EXPECT_FALSE(disk->IsMultiSelection());
    EXPECT_TRUE(disk->IsHotTrack());
    EXPECT_NE(nullptr, disk->GetIconSkin());
    EXPECT_FALSE(disk->GetHeaderCtrl()->IsItemSwapEnabled());
    EXPECT_EQ(16, disk->GetFont().pixelSize());
    EXPECT_EQ(RGBA(0x33, 0x33, 0x33, 255), disk->GetTextColor());
    EXPECT_EQ(RGBA(0x33, 0x33, 0x33, 255), disk->GetSelTextColor());

    // These cases run in order on the same list, so each row's expected heights include the effect
    // of the rows before it.
    struct Case {
        const wchar_t *name, *value;
        HRESULT hr;
        int itemHeight, headerHeight;
    } cases[] = {
        {L"itemHeight", L"0x1A", S_OK, 26, 40},
        {L"ITEMHEIGHT", L"30", S_OK, 30, 40}, // names without regard to case
        {L"itemHeight", L"0", S_OK, 1, 40},   // at least one pixel: rows divide by it
        {L"itemHeight", L"tall", E_FAIL, 1, 40},
        {L"headerHeight", L"-5", S_OK, 1, 0},
        {L"headerHeight", L"0x10", S_OK, 1, 16},
    };
    // Trace: "0x1A" gives 26, "0" is raised to 1, and "tall" fails with the height left at 1.
    // Header "-5" gives 0 and "0x10" gives 16, while the item height stays 1 throughout.
    for (const Case &c : cases) {
        EXPECT_EQ(c.hr, disk->SetAttribute(c.name, c.value, FALSE)) << SStringA(S_CW2A(c.name));
        EXPECT_EQ(c.itemHeight, disk->GetItemHeight());
        EXPECT_EQ(c.headerHeight, disk->GetHeaderHeight());
    }
    // The header window's height follows the last header height set, 16.
    EXPECT_EQ(16, disk->GetHeaderCtrl()->GetWindowRect().Height());
    // A one-pixel item height and no header still paint, hit test and scroll.
    fill(disk, 500);
    grab(disk);
    EXPECT_EQ(0, disk->HitTest(CPoint(10, disk->GetListRect().top)));
    // After scrolling to the bottom, the last pixel row of the list area lands on the last row,
    // 499.
    disk->OnScroll(TRUE, SB_BOTTOM, 0);
    EXPECT_EQ(499, disk->HitTest(CPoint(10, disk->GetListRect().bottom - 1)));

    // An empty colour is refused and the colour stays.
    EXPECT_EQ(E_FAIL, disk->SetAttribute(L"colorText", L"", FALSE));
    EXPECT_EQ(RGBA(0x33, 0x33, 0x33, 255), disk->GetTextColor());
    EXPECT_EQ(S_OK, disk->SetAttribute(L"colorSelText", L"#102030", FALSE));
    EXPECT_EQ(RGBA(0x10, 0x20, 0x30, 255), disk->GetSelTextColor());
    EXPECT_EQ(S_OK, disk->SetAttribute(L"text-y", L"0x3", FALSE));
    EXPECT_EQ(3, disk->GetTextOffset().y);
    // An unknown skin name fails, and afterwards the list has no icon skin.
    EXPECT_EQ(E_FAIL, disk->SetAttribute(L"iconSkin", L"no_such_skin", FALSE));
    EXPECT_EQ(nullptr, disk->GetIconSkin());
    // Other names go to the scroll panel.
    EXPECT_EQ(S_OK, disk->SetAttribute(L"sbWidth", L"12", FALSE));
    EXPECT_EQ(12, disk->GetSbWidth());
}

// RegisterCustomControls returns false when any of its classes is already in the manager, but it
// still adds the rest.
TEST_F(FileListModel, RegistrationKeepsExistingClasses)
{
    SApplication *app = controls_app();
    // The app already registered every class, so nothing new goes in and the result is false.
    EXPECT_FALSE(RegisterCustomControls(*app)); // all four are there already
    EXPECT_TRUE(app->HasFactory(ObjectInfo(L"chatedit", Window)));
    EXPECT_TRUE(app->HasFactory(ObjectInfo(L"filelist", Window)));
    EXPECT_TRUE(app->HasFactory(ObjectInfo(L"pathbar", Window)));
    EXPECT_TRUE(app->HasFactory(ObjectInfo(L"sysiconlist", Skin)));
    SObjectFactoryMgr fresh;
    EXPECT_TRUE(RegisterCustomControls(fresh));
    // The lookup name "FileList" differs in case from "filelist" and still finds the class. The
    // object also reports "div" as one of its classes.
    std::unique_ptr<SObject> l(fresh.CreateObject(ObjectInfo(L"FileList", Window)));
    ASSERT_NE(nullptr, l);
    EXPECT_TRUE(l->IsClass(L"filelist"));
    EXPECT_TRUE(l->IsClass(L"div"));
    EXPECT_EQ(Window, l->GetObjectType());
    std::unique_ptr<SObject> chat(fresh.CreateObject(ObjectInfo(L"chatedit", Window)));
    ASSERT_NE(nullptr, chat);
    EXPECT_TRUE(chat->IsClass(L"richedit"));

    // A class there before is kept; the others still go in.
    SObjectFactoryMgr taken;
    // PlainChat takes the "chatedit" name before the custom controls are registered.
    ASSERT_TRUE(taken.RegisterWindowClass<PlainChat>());
    EXPECT_FALSE(RegisterCustomControls(taken));
    std::unique_ptr<SObject> kept(taken.CreateObject(ObjectInfo(L"chatedit", Window)));
    ASSERT_NE(nullptr, kept);
    // The object under "chatedit" is still the PlainChat registered first, not a chat edit.
    EXPECT_FALSE(dynamic_cast<SChatEdit *>(kept.get()));
    EXPECT_TRUE(taken.HasFactory(ObjectInfo(L"pathbar", Window)));
    EXPECT_TRUE(taken.HasFactory(ObjectInfo(L"filelist", Window)));
    EXPECT_TRUE(taken.HasFactory(ObjectInfo(L"sysiconlist", Skin)));
}

// The chat edit: its markup (formats, nesting bound, size bound, pictures), the text
// written back as markup, Return and link clicks.
#include "controls_fixture.h"

#include "app/controls/chat_edit.h"
#include "app/controls/smiley_hooks.h"
#include "app/controls/smiley_ole_callback.h"
#include "app/controls/smiley_source.h"
#include "platform/text_convert.h"
#include "support/fixtures.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextCursor>
#include <QTextEdit>
#include <filesystem>

using namespace SOUI;

namespace {

COLORREF rgb(int r, int g, int b)
{
    return static_cast<COLORREF>(r | (g << 8) | (b << 16));
}

class ChatEditTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        controls_app()->RegisterWindowClass<SChatEdit>();
        // Pins the screen at 96 logical pixels per inch, which the twip values in
        // FaceAndSizeAreBounded rely on: 12 pixels become 12 * 1440 / 96 = 180 twips. TearDown
        // puts it back to 0.
        SetScreenLogPixelsY(96);
        // This is an ASSERT inside SetUp, so if the hooks cannot be installed the test stops
        // before any chat edit is made.
        ASSERT_TRUE(InstallSmileyNoComHooks());
        chat = make_chat();
        ASSERT_NE(nullptr, chat);
    }
    void TearDown() override
    {
        // The base TearDown clears the hosts, destroying every chat window, before the smiley
        // hooks are removed.
        ControlsTest::TearDown();
        RemoveSmileyNoComHooks();
        SetScreenLogPixelsY(0);
    }
    SChatEdit *make_chat()
    {
        // Every call opens a new shown host. The fixture keeps each host alive until TearDown, so
        // a test can make several chats, one per case, and earlier ones stay valid.
        Host &h = open(L"LAYOUT:XML_EMPTY");
        EXPECT_TRUE(h.GetRoot()->CreateChildren(L"<x><chatedit name=\"chat\" pos=\"10,10,-10,-10\"/></x>"));
        kit_input::settle();
        SChatEdit *c = h.FindChildByName2<SChatEdit>(L"chat");
        // The lookup can fail and return null. The smiley host is attached only to a control that
        // was found, and callers ASSERT on the result.
        if (c)
            AttachSmileyHost(c);
        return c;
    }
    // The format of character pos.
    CHARFORMAT2W format_of(SChatEdit *c, int pos)
    {
        // Selecting exactly [pos, pos+1) makes SCF_SELECTION report that one character's format.
        // The selection is left changed, so later edits must set their own.
        c->SetSel(pos, pos + 1);
        CHARFORMAT2W cf{};
        cf.cbSize = sizeof(cf);
        c->GetCharFormat(SCF_SELECTION, &cf);
        return cf;
    }
    std::wstring text(SChatEdit *c) { return c->GetWindowText(); }

    SChatEdit *chat = nullptr;
};

} // namespace

TEST_F(ChatEditTest, MarkupFormatsTheTextInsideEachElementOnly)
{
    // Effects are always compared after masking with these four bits, so other bits such as
    // CFE_LINK do not disturb the check.
    const DWORD B = CFE_BOLD, I = CFE_ITALIC, U = CFE_UNDERLINE, S = CFE_STRIKEOUT;
    struct Char {
        wchar_t ch;
        DWORD effects; // of bold, italic, underline, strike-out
        COLORREF colour; // 1: not red and not blue (the edit's own)
    };
    struct Case {
        const wchar_t *markup;
        std::vector<Char> chars;
    } cases[] = {
        {L"<bold>a</bold>b", {{L'a', B, 1}, {L'b', 0, 1}}},
        {L"<color value=\"#ff0000\"><bold>x</bold>y</color>", {{L'x', B, rgb(255, 0, 0)}, {L'y', 0, rgb(255, 0, 0)}}},
        {L"<italic>i<underline>u</underline></italic><strike>s</strike>t",
         {{L'i', I, 1}, {L'u', I | U, 1}, {L's', S, 1}, {L't', 0, 1}}},
        // An element the markup does not name changes nothing; a colour that is none too.
        {L"<msg>m</msg><color value=\"nonsense\">n</color><color value=\"rgb(0,0,255)\">o</color>",
         {{L'm', 0, 1}, {L'n', 0, 1}, {L'o', 0, rgb(0, 0, 255)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << wide_to_utf8(c.markup));
        // A fresh chat for each case keeps the text and formats of one case from leaking into the
        // next.
        SChatEdit *chat = make_chat();
        ASSERT_NE(nullptr, chat);
        ASSERT_TRUE(chat->AppendMsg(c.markup));
        std::wstring expected;
        for (const Char &ch : c.chars)
            expected += ch.ch;
        // The text is asserted first, so that index i in the format loop names the intended
        // character.
        ASSERT_EQ(expected, text(chat));
        for (size_t i = 0; i < c.chars.size(); i++) {
            CHARFORMAT2W cf = format_of(chat, static_cast<int>(i));
            EXPECT_EQ(c.chars[i].effects, cf.dwEffects & (B | I | U | S)) << "char " << i;
            // For the sentinel 1, the edit's own colour is not pinned down; the test only requires
            // that it is neither of the two colours the markup uses.
            if (c.chars[i].colour == 1)
                EXPECT_TRUE(cf.crTextColor != rgb(255, 0, 0) && cf.crTextColor != rgb(0, 0, 255))
                    << "char " << i << " colour " << std::hex << cf.crTextColor;
            else
                EXPECT_EQ(c.chars[i].colour, cf.crTextColor) << "char " << i;
        }
    }
}

TEST_F(ChatEditTest, FaceAndSizeAreBounded)
{
    ASSERT_TRUE(chat->AppendMsg(L"<size>s</size><size value=\"24\">t</size><font value=\"Serif\">f</font>"));
    EXPECT_EQ(180, format_of(chat, 0).yHeight); // 12 pixels at 96 per inch
    // 24 pixels at 96 per inch: 24 * 15 = 360 twips.
    EXPECT_EQ(360, format_of(chat, 1).yHeight);
    EXPECT_EQ(std::wstring(L"Serif"), std::wstring(format_of(chat, 2).szFaceName));

    struct SizeCase {
        const char *value;
        LONG twips;
    } sizes[] = {
        {nullptr, 180}, {"12", 180}, {"0", 0}, {"abc", 0}, {"7x", 105},
        // Far beyond any screen: bounded before the product, no overflow.
        {"99999999999999999999", 15000}, {"4294967296", 15000},
    };
    // An absent value falls back to 12 pixels (180). "7x" keeps its leading 7 (7 * 15 = 105). "0"
    // and "abc" give 0. Huge values stop at 15000 twips, which is 1000 pixels at this density.
    for (const SizeCase &c : sizes)
        EXPECT_EQ(c.twips, ChatSizeTwips(c.value)) << (c.value ? c.value : "(absent)");
    SetScreenLogPixelsY(120);
    // At 120 per inch, 12 pixels are 12 * 1440 / 120 = 144 twips.
    EXPECT_EQ(144, ChatSizeTwips("12"));

    std::wstring thirty(30, L'a');
    // Face names are cut at 30 UTF-16 units, so 31 characters keep only the first 30.
    EXPECT_EQ(thirty, ChatFaceName(thirty + L"b"));
    // A character of two UTF-16 units that would end past unit 30 is left out whole.
    std::wstring twentynine(29, L'a');
    // 29 units plus a surrogate pair would be 31, so the pair is dropped whole rather than split.
    EXPECT_EQ(twentynine, ChatFaceName(twentynine + L"\U0001F600"));
    // 28 units plus the pair make exactly 30 and fit; the trailing z is cut.
    EXPECT_EQ(std::wstring(28, L'a') + L"\U0001F600", ChatFaceName(std::wstring(28, L'a') + L"\U0001F600z"));
}

TEST_F(ChatEditTest, MarkupThatDoesNotParseChangesNothing)
{
    ASSERT_TRUE(chat->AppendMsg(L"keep"));
    // The four inputs are an unclosed element, a stray close, a mismatched close and a lone '<'.
    // Both the append on a new line and the insert over selection [1,2) must refuse each one.
    for (const wchar_t *bad : {L"<bold>a", L"a</bold>", L"<bold>a</italic>", L"<"}) {
        EXPECT_FALSE(chat->AppendMsg(bad, TRUE)) << wide_to_utf8(bad);
        chat->SetSel(1, 2);
        EXPECT_FALSE(chat->InsertMsg(bad)) << wide_to_utf8(bad);
    }
    EXPECT_EQ(L"keep", text(chat));
}

TEST_F(ChatEditTest, AppendOnANewLineAndInsertInPlaceOfTheSelection)
{
    ASSERT_TRUE(chat->AppendMsg(L"abc"));
    ASSERT_TRUE(chat->AppendMsg(L"<bold>d</bold>", TRUE));
    // TRUE starts a new line, and the break counts as one character: "abc\nd" has length 5.
    EXPECT_EQ(L"abc\nd", text(chat));
    EXPECT_EQ(5, chat->GetWindowTextLength());
    // This selects 'b'. The insert replaces it with "XY", so X sits at 1, Y at 2, and the bold d
    // moves to 5.
    chat->SetSel(1, 2);
    ASSERT_TRUE(chat->InsertMsg(L"<italic>X</italic>Y"));
    EXPECT_EQ(L"aXYc\nd", text(chat));
    EXPECT_EQ(CFE_ITALIC, format_of(chat, 1).dwEffects & CFE_ITALIC);
    EXPECT_EQ(0u, format_of(chat, 2).dwEffects & CFE_ITALIC);
    EXPECT_EQ(CFE_BOLD, format_of(chat, 5).dwEffects & CFE_BOLD);
}

TEST_F(ChatEditTest, DeepNestingKeepsTheEnclosingFormat)
{
    std::wstring deep;
    // The italic opens at depth 10. The close at index 10000 - 11 = 9989 pairs with exactly that
    // open, since closes run innermost first, so the markup is well formed.
    for (int i = 0; i < 10000; i++)
        deep += i == 10 ? L"<italic>" : L"<bold>";
    deep += L"z<smiley id=\"1\"/>";
    for (int i = 0; i < 10000; i++)
        deep += i == 10000 - 11 ? L"</italic>" : L"</bold>";
    ASSERT_TRUE(chat->AppendMsg((deep + L"w").c_str()));
    EXPECT_EQ(L"zw", text(chat)); // no picture by id 1 here
    // z sits 10000 levels deep yet keeps the bold and italic of every element around it; w comes
    // after all the closes and is plain.
    EXPECT_EQ(CFE_BOLD | CFE_ITALIC, format_of(chat, 0).dwEffects & (CFE_BOLD | CFE_ITALIC));
    EXPECT_EQ(0u, format_of(chat, 1).dwEffects & (CFE_BOLD | CFE_ITALIC));
}

TEST_F(ChatEditTest, FormattedTextWritesPicturesAndEscapesBack)
{
    std::string gif = testsupport::fixture_path("preview/anim.gif");
    std::wstring wgif = utf8_to_wide(gif);
    ASSERT_TRUE(chat->AppendMsg((L"a<smiley path=\"" + wgif + L"\"/>b").c_str()));
    // The length is a, one character for the picture, then b.
    EXPECT_EQ(3, chat->GetWindowTextLength());
    EXPECT_EQ(L"a<smiley path=\"" + wgif + L"\"/>b", chat->GetFormattedText());

    // By id: the file ImageID2Path names, in the working directory.
    namespace fs = std::filesystem;
    fs::create_directories("gif");
    // Copies the fixture to gif/3.gif in the working directory, so that id 3 resolves. The
    // written-back markup carries both the id and the resolved path.
    fs::copy_file(gif, "gif/3.gif", fs::copy_options::overwrite_existing);
    chat->SetWindowText(L"");
    ASSERT_TRUE(chat->AppendMsg(L"<smiley id=\"3\"/>"));
    EXPECT_EQ(L"<smiley id=\"3\" path=\"./gif/3.gif\"/>", chat->GetFormattedText());
    chat->SetWindowText(L"");
    // Removes the folder so it cannot change how ids resolve in later tests.
    fs::remove_all("gif");

    // Text and a path holding markup characters come back as they were.
    fs::path odd = fs::temp_directory_path() / "chat <a&b> \"q\".gif";
    fs::copy_file(gif, odd, fs::copy_options::overwrite_existing);
    std::wstring wodd = utf8_to_wide(odd.string());
    const std::wstring plain = L"x & <y> \"q\"";
    // The entities decode to the plain characters in the text, which checks the parse direction
    // before the picture is added.
    ASSERT_TRUE(chat->AppendMsg(L"x &amp; &lt;y&gt; &quot;q&quot;"));
    ASSERT_EQ(plain, text(chat));
    IRichEditOle *ole = nullptr;
    chat->SSendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
    ASSERT_NE(nullptr, ole);
    // Puts the caret at the end, so the picture inserted through the OLE interface lands after the
    // plain text.
    chat->SetSel(-1, -1);
    ISmileyCtrl *ctrl = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SSmileyCtrl, nullptr, CLSCTX_INPROC, IID_ISmileyCtrl,
                                     reinterpret_cast<void **>(&ctrl)));
    ISmileySource *src = CreateSmileySource2();
    ASSERT_EQ(S_OK, src->LoadFromFile(wodd.c_str()));
    ctrl->SetSource(src);
    ASSERT_EQ(S_OK, ctrl->Insert2Richedit(ole));
    src->Release();
    ctrl->Release();
    // Each interface reference obtained above is released once.
    ole->Release();
    SStringW markup = chat->GetFormattedText();
    // The raw "<a&" from the path must not appear unescaped in the markup.
    EXPECT_EQ(std::wstring::npos, markup.find(L"<a&")) << wide_to_utf8(markup);

    SChatEdit *again = make_chat();
    ASSERT_NE(nullptr, again);
    ASSERT_TRUE(again->AppendMsg(markup.c_str()));
    // Reading the markup into a fresh chat gives the plain text plus U+FFFC, the object
    // replacement character for the picture. Writing that chat back yields identical markup.
    EXPECT_EQ(plain + L"\uFFFC", text(again));
    EXPECT_EQ(markup, again->GetFormattedText());
    EXPECT_NE(std::wstring::npos, markup.find(L"path=\"")) << wide_to_utf8(markup);
    fs::remove(odd);
}

TEST_F(ChatEditTest, ReturnRaisesTheEventThenBreaksTheLine)
{
    std::vector<int> lengthsAtEvent;
    chat->GetEventSet()->subscribeEvent(EVT_CHATEDIT_KEYRETURN, [&](EventArgs *e) {
        EXPECT_EQ(0, static_cast<EventChatEditKeyReturn *>(e)->nReserved);
        // Records the text length at the moment the event fires. This shows whether the line break
        // was already inserted.
        lengthsAtEvent.push_back(chat->GetWindowTextLength());
        return true;
    });
    ASSERT_TRUE(chat->AppendMsg(L"ab"));
    chat->SetSel(-1, -1);
    QTextEdit *edit = chat->GetTextEdit();
    // The key code is A but the event text is "c"; the test expects the event text to be what is
    // inserted, giving "abc".
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("c"));
    QApplication::sendEvent(edit, &a);
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(edit, &ret);
    EXPECT_EQ(std::vector<int>{3}, lengthsAtEvent); // once, before the break
    EXPECT_EQ(L"abc\n", text(chat));
    // The registered name of the event id is the class name of its arguments.
    EXPECT_EQ(EventChatEditKeyReturn::GetClassName(), chat->GetEventSet()->eventName(EVT_CHATEDIT_KEYRETURN));
}

TEST_F(ChatEditTest, LinkClicksAreReported)
{
    struct Click {
        UINT msg;
        LONG min, max;
    };
    std::vector<Click> clicks;
    chat->GetEventSet()->subscribeEvent(EVT_RE_NOTIFY, [&](EventArgs *e) {
        auto *n = static_cast<EventRENotify *>(e);
        // Only EN_LINK notifications are kept, each with its mouse message and the character range
        // of the link.
        if (n->iNotify == EN_LINK) {
            auto *l = static_cast<ENLINK *>(n->pv);
            clicks.push_back({l->msg, l->chrg.cpMin, l->chrg.cpMax});
        }
        return false;
    });
    // Link notifications depend on ENM_LINK in the event mask; it must already be set without the
    // test enabling it.
    EXPECT_TRUE(chat->SSendMessage(EM_GETEVENTMASK) & ENM_LINK);
    // "go" takes characters 2 and 3, so the link's range is [2,4).
    ASSERT_TRUE(chat->AppendMsg(L"ab<link color=\"#0000ff\">go</link>cd"));
    CHARFORMAT2W cf = format_of(chat, 2);
    EXPECT_TRUE(cf.dwEffects & CFE_LINK);
    EXPECT_EQ(rgb(0, 0, 255), cf.crTextColor);
    EXPECT_FALSE(format_of(chat, 4).dwEffects & CFE_LINK);

    QTextEdit *edit = chat->GetTextEdit();
    // A click in the middle of character pos.
    auto click_at = [&](int pos) {
        QTextCursor c(edit->document());
        c.setPosition(pos);
        QRect left = edit->cursorRect(c);
        c.setPosition(pos + 1);
        // The x coordinate is midway between the caret rectangles before and after character pos,
        // which is its horizontal centre; the y coordinate is the middle of the line.
        QPoint p((left.center().x() + edit->cursorRect(c).center().x()) / 2, left.center().y());
        QPointF global = edit->viewport()->mapToGlobal(QPointF(p));
        QMouseEvent down(QEvent::MouseButtonPress, p, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit->viewport(), &down);
        QMouseEvent up(QEvent::MouseButtonRelease, p, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(edit->viewport(), &up);
    };
    click_at(3);
    // The press and the release each raise one EN_LINK. Clicking 'o' at 3 still reports the whole
    // link, 2 to 4.
    ASSERT_EQ(2u, clicks.size());
    EXPECT_EQ(static_cast<UINT>(WM_LBUTTONDOWN), clicks[0].msg);
    EXPECT_EQ(static_cast<UINT>(WM_LBUTTONUP), clicks[1].msg);
    EXPECT_EQ(2, clicks[1].min);
    EXPECT_EQ(4, clicks[1].max);
    clicks.clear();
    // Character 0 is 'a', outside the link, so no notification arrives.
    click_at(0); // plain text
    EXPECT_TRUE(clicks.empty());
}

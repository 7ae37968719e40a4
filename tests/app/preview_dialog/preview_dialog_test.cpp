// The preview window built from its real layout: titles, texts in their encodings,
// pictures as image objects, animation, messages, closing, and that nothing outlives it.
#include "app/controls/smiley_hooks.h"
#include "app/controls/smiley_image.h"
#include "app/file_type.h"
#include "app/format_msg_dlg.h"
#include "platform/kit/app.h"
#include "platform/text_convert.h"
#include "support/fixtures.h"
#include "support/pixels.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTextEdit>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

using namespace SOUI;

namespace {

// Builds the application once on first call and keeps it for the whole run, with its resources
// read from the source tree's uires folder, so each dialog in the suite loads its real layout;
// every test shares this one instance.
SApplication *preview_app()
{
    static SApplication *app = [] {
        auto *a = new SApplication(nullptr, nullptr, L"SOUIHOST");
        a->AddResProvider(CreateResProvider(QStringLiteral(RECOVERY_SOURCE_DIR "/uires")), nullptr);
        return a;
    }();
    return app;
}

// Returns the raw bytes of a preview fixture, the same bytes the dialog is handed, so what it
// shows can be compared with the file.
std::vector<uint8_t> fixture(const std::string &name)
{
    return testsupport::read_file(testsupport::fixture_path("preview/" + name));
}

// Decodes the fixture and converts it to premultiplied ARGB32, so it can be compared pixel by
// pixel with what a picture source draws.
QImage fixture_image(const std::string &name)
{
    return QImage(QString::fromStdString(testsupport::fixture_path("preview/" + name)))
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A heap copy, as the preview read hands its data over.
void *heap_copy(const std::vector<uint8_t> &bytes)
{
    // Asks for at least one byte, so an empty fixture still gets a block of its own rather than
    // whatever malloc(0) returns; the block is passed to ShowPreview, which frees it.
    void *p = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (!bytes.empty())
        std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

// Lets the window's own timers run until the picture shows that frame (at most 5 s).
bool pump_until_frame(SSmileyCtrl *ctrl, int frame)
{
    // Each pass hands the event loop up to 20 ms, so the window's own animation timers can fire
    // and move the frame; nothing here steps the animation.
    QElapsedTimer t;
    t.start();
    while (ctrl->GetCurrentFrame() != frame) {
        if (t.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Each test gets a fresh dialog from SetUp, plus pointers to the controls it checks: the rich
// edit, the tab control whose page 0 shows texts and pictures and whose page 1 shows a message,
// the title and the message text.
struct PreviewDialogTest : ::testing::Test {
    static void SetUpTestSuite()
    {
        // Creates the shared application before the hooks are installed and before any dialog
        // exists; the hooks stay installed for the whole suite.
        preview_app();
        ASSERT_TRUE(InstallSmileyNoComHooks());
    }
    static void TearDownTestSuite() { RemoveSmileyNoComHooks(); }

    // Held in a unique_ptr so TearDown can destroy the dialog at a point it chooses, before
    // checking the image cache.
    std::unique_ptr<CFormatMsgDlg> dlg = std::make_unique<CFormatMsgDlg>();
    SRichEdit *re = nullptr;
    STabCtrl *tab = nullptr;
    SWindow *title = nullptr, *message = nullptr;

    void SetUp() override
    {
        // Each test must start with no cached pictures, so a picture left behind by an earlier
        // test fails here rather than going unnoticed.
        ASSERT_TRUE(g_smileyImageCache.empty());
        ASSERT_NE(nullptr, dlg->Create(nullptr));
        // OnInitDialog is called by hand after Create, before the controls are looked up.
        dlg->OnInitDialog();
        re = dlg->FindChildByName2<SRichEdit>(L"re_xmlinput");
        tab = dlg->FindChildByName2<STabCtrl>(L"tab_preview");
        title = dlg->FindChildByName(L"title_name");
        message = dlg->FindChildByName(L"re_txt");
        ASSERT_TRUE(re && tab && title && message);
    }
    void TearDown() override
    {
        // Destroying the dialog first must release every picture object it made; only then is the
        // cache checked, so a picture that outlives the dialog fails the test.
        dlg.reset();
        EXPECT_TRUE(g_smileyImageCache.empty());
    }

    void show(const std::string &file, int category, const wchar_t *name = L"file")
    {
        // The fixture's length is passed both as the file size the title shows and as the length
        // of the heap copy.
        std::vector<uint8_t> bytes = fixture(file);
        dlg->ShowPreview(name, category, static_cast<int64_t>(bytes.size()), heap_copy(bytes), static_cast<int>(bytes.size()));
    }
    // The picture object at the start of the rich edit, or null.
    ISmileyCtrl *shown_image(SIZE *size = nullptr)
    {
        // Fetches object 0 of the rich edit; when GetObject fails there is no picture at the
        // start, which is how a text preview is told from a picture.
        IRichEditOle *ole = nullptr;
        re->SSendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
        REOBJECT ro{};
        ro.cbStruct = sizeof(ro);
        HRESULT hr = ole->GetObject(0, &ro, REO_GETOBJ_POLEOBJ);
        ole->Release();
        if (FAILED(hr))
            return nullptr;
        if (size)
            *size = ro.sizel;
        ISmileyCtrl *ctrl = nullptr;
        // The references taken by GetObject and QueryInterface are both released before returning,
        // so the pointer is valid only while the rich edit holds the object.
        ro.poleobj->QueryInterface(IID_ISmileyCtrl, reinterpret_cast<void **>(&ctrl));
        ro.poleobj->Release();
        ctrl->Release(); // the rich edit keeps it
        return ctrl;
    }
    QImage source_pixels(ISmileyCtrl *ctrl)
    {
        // Draws the source at its own size into a new render target and returns a copy of that
        // image, so the comparison does not depend on how the rich edit lays the picture out.
        ISmileySource *src = nullptr;
        ctrl->GetSource(&src);
        SIZE size{};
        src->GetSize(&size);
        IRenderTarget rt(size.cx, size.cy);
        CRect rc(0, 0, size.cx, size.cy);
        src->Draw(&rt, &rc, 0);
        src->Release();
        return *rt.GetImage();
    }
    ISmileyHost *image_host()
    {
        // Reaches the picture host through the rich edit's client site; tests call its OnTimer
        // themselves to step an animation without waiting on real timers.
        IRichEditOle *ole = nullptr;
        re->SSendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
        IOleClientSite *site = nullptr;
        ole->GetClientSite(&site);
        ISmileyHost *host = nullptr;
        site->QueryInterface(IID_ISmileyHost, reinterpret_cast<void **>(&host));
        site->Release();
        ole->Release();
        host->Release(); // the rich edit's callback keeps it
        return host;
    }
    // Pixels of the shown rich edit in a colour.
    int pixels_of(QColor colour)
    {
        // Grabs only the rich edit's viewport and counts exact colour matches, so anti-aliased
        // edges and the dialog's own frame never count.
        QImage shot = re->GetTextEdit()->viewport()->grab().toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); y++)
            for (int x = 0; x < shot.width(); x++)
                n += shot.pixelColor(x, y) == colour;
        return n;
    }
};

} // namespace

TEST_F(PreviewDialogTest, TitleCutsLongNamesWithoutSplittingACharacter)
{
    struct Case {
        const wchar_t *name;
        const wchar_t *shown;
    } cases[] = {
        {L"abcdefghijklmnop", L"abcdefghijklmnop"},
        {L"abcdefghijklmnopq", L"abcdefghijklmnopq..."},
        {L"0123456789012345678901234567890123456789", L"01234567890123456..."},
        // 18 units: a pair of surrogates would straddle the cut after unit 17
        {L"abcdefghijklmnop\U0001F600", L"abcdefghijklmnop..."},
        {L"照片照片照片照片照片照片照片照片照片.jpg", L"照片照片照片照片照片照片照片照片照..."},
    };
    // Names of up to 16 units show whole; a longer name shows its first 17 units and "...", or 16
    // when unit 17 starts a surrogate pair, as in the emoji case.
    for (const Case &c : cases) {
        dlg->ShowPreview(c.name, FILE_CATEGORY_OTHER, 2000, nullptr, 0);
        SStringW expect;
        expect.Format(L"文件预览 - %s ( %s )", c.shown, FormatFileSize(2000).c_str());
        EXPECT_EQ(expect, title->GetWindowText()) << wide_to_utf8(c.name);
    }
    // A size of -1 still goes through FormatFileSize, and the title holds whatever text it
    // returns.
    dlg->ShowPreview(L"x", FILE_CATEGORY_OTHER, -1, nullptr, 0);
    EXPECT_NE(SStringW::npos, title->GetWindowText().find(FormatFileSize(-1)));
}

TEST_F(PreviewDialogTest, TextsShowTheirStartInTheirEncoding)
{
    // The cases show that a text preview covers at most the first 512 bytes: the ASCII file shows
    // exactly 512 characters, and 512 bytes of three-byte UTF-8 characters hold 170 whole ones
    // (510 bytes), so the partial 171st is dropped.
    std::vector<uint8_t> ascii = fixture("ascii-2000.txt");
    std::wstring chinese = utf8_to_wide("数据恢复预览测试文本");
    std::wstring first170;
    while (first170.size() < 170)
        first170 += chinese;
    first170.resize(170);
    struct Case {
        const char *file;
        std::wstring text;
    } cases[] = {
        {"ascii-2000.txt", std::wstring(ascii.begin(), ascii.begin() + 512)},
        {"zero-at-5.txt", L"abcd"},
        {"utf8-chinese.txt", first170}, // byte 512 falls inside character 171
        {"gbk.txt", L"你好"},
        {"utf16le-bom.txt", L"Hello 你好"},
        {"utf16be-bom.txt", L"Hello 你好"},
        {"utf8-bom.txt", L"Hello 你好"},
    };
    for (const Case &c : cases) {
        // Showing a picture first checks that each text replaces the image object, since
        // shown_image must then find none.
        show("gradient-red-blue.png", FILE_CATEGORY_GRAPHICS); // whatever came before is replaced
        show(c.file, FILE_CATEGORY_DOCUMENT);
        EXPECT_EQ(0, tab->GetCurSel()) << c.file;
        EXPECT_EQ(SStringW(c.text), re->GetWindowText()) << c.file;
        EXPECT_EQ(nullptr, shown_image()) << c.file;
        EXPECT_EQ(0, re->GetTextEdit()->horizontalScrollBar()->value()) << c.file; // the start is in view
    }
    // A document with size 0 and no data still takes page 0 with an empty text, unlike a picture
    // with no data, which goes to the message page.
    dlg->ShowPreview(L"empty.txt", FILE_CATEGORY_DOCUMENT, 0, nullptr, 0);
    EXPECT_EQ(0, tab->GetCurSel());
    EXPECT_EQ(SStringW(), re->GetWindowText());
}

// A text whose first sector did not read starts with zeros: "没有预览", never an empty
// text as if it were the file; one that goes wrong later shows its start.
TEST_F(PreviewDialogTest, ATextStartingWithAZeroShowsNoPreview)
{
    // First call: the first 512 bytes are zero and "later" lies beyond them. Second call: "later"
    // moves to the start and a zero now follows it, so the text ends after five characters.
    std::vector<uint8_t> bytes(1024, 0);
    memcpy(bytes.data() + 512, "later", 5);
    dlg->ShowPreview(L"a.txt", FILE_CATEGORY_DOCUMENT, 1024, heap_copy(bytes), 1024);
    EXPECT_EQ(1, tab->GetCurSel());
    EXPECT_EQ(g_strPreviewNone, message->GetWindowText());
    memcpy(bytes.data(), "later", 5);
    memset(bytes.data() + 512, 0, 5);
    dlg->ShowPreview(L"a.txt", FILE_CATEGORY_DOCUMENT, 1024, heap_copy(bytes), 1024);
    EXPECT_EQ(0, tab->GetCurSel());
    EXPECT_EQ(SStringW(L"later"), re->GetWindowText());
}

TEST_F(PreviewDialogTest, PicturesBecomeImageObjectsAndFailuresSayWhy)
{
    show("gradient-red-blue.png", FILE_CATEGORY_GRAPHICS, L"a.png");
    EXPECT_EQ(0, tab->GetCurSel());
    SIZE size{};
    ISmileyCtrl *ctrl = shown_image(&size);
    ASSERT_NE(nullptr, ctrl);
    EXPECT_EQ(ctrl, dlg->GetCurrentImage());
    // The object is as large as the picture, 64 by 48 pixels, and its drawn pixels match the
    // decoded fixture exactly.
    EXPECT_EQ(64, size.cx);
    EXPECT_EQ(48, size.cy);
    EXPECT_EQ(0, testsupport::pixel_differences(fixture_image("gradient-red-blue.png"), source_pixels(ctrl)));

    // A TIFF, as ImageMagick writes it: the same picture.
    show("gradient-red-blue.tif", FILE_CATEGORY_GRAPHICS, L"a.tif");
    EXPECT_EQ(0, tab->GetCurSel());
    ISmileyCtrl *tiff = shown_image();
    ASSERT_NE(nullptr, tiff);
    EXPECT_EQ(0, testsupport::pixel_differences(fixture_image("gradient-red-blue.png"), source_pixels(tiff)));
    // The PNG is shown again so ctrl is the object that the failed previews below must leave as
    // the current image.
    show("gradient-red-blue.png", FILE_CATEGORY_GRAPHICS, L"a.png");
    ctrl = shown_image();

    // A JPEG cut short, and a picture without data: "没有预览"; the last picture stays held.
    show("jpeg-cut.jpg", FILE_CATEGORY_GRAPHICS);
    EXPECT_EQ(1, tab->GetCurSel());
    EXPECT_EQ(g_strPreviewNone, message->GetWindowText());
    EXPECT_EQ(ctrl, dlg->GetCurrentImage());
    dlg->ShowPreview(L"b.png", FILE_CATEGORY_GRAPHICS, 0, nullptr, 0);
    EXPECT_EQ(g_strPreviewNone, message->GetWindowText());

    // A text after a failure shows page 0 again.
    show("gbk.txt", FILE_CATEGORY_DOCUMENT);
    EXPECT_EQ(0, tab->GetCurSel());
    EXPECT_EQ(SStringW(L"你好"), re->GetWindowText());

    // With these categories even a valid PNG gets the unsupported message, not the no-preview one.
    for (int category : {0, 3, 4, 5, 6, 7, 8, -1}) {
        show("gradient-red-blue.png", category);
        EXPECT_EQ(1, tab->GetCurSel()) << category;
        EXPECT_EQ(g_strPreviewUnsupported, message->GetWindowText()) << category;
    }
}

TEST_F(PreviewDialogTest, ABufferReusedForTheNextPictureShowsTheNextPicture)
{
    std::vector<uint8_t> first = fixture("gradient-red-blue.png"), second = fixture("gradient-green-yellow.png");
    // Equal sizes let the allocator hand back the same block for the second copy, so the second
    // picture must be shown even when it sits at the first one's address.
    ASSERT_EQ(first.size(), second.size());
    void *buf = heap_copy(first);
    dlg->ShowPreview(L"1.png", FILE_CATEGORY_GRAPHICS, static_cast<int64_t>(first.size()), buf, static_cast<int>(first.size()));
    // Freed by the preview, so the allocator may hand the same block out again.
    buf = heap_copy(second);
    dlg->ShowPreview(L"2.png", FILE_CATEGORY_GRAPHICS, static_cast<int64_t>(second.size()), buf, static_cast<int>(second.size()));
    ISmileyCtrl *ctrl = shown_image();
    ASSERT_NE(nullptr, ctrl);
    EXPECT_EQ(0, testsupport::pixel_differences(fixture_image("gradient-green-yellow.png"), source_pixels(ctrl)));
    EXPECT_EQ(1u, g_smileyImageCache.size()); // the first picture went with its object
}

TEST_F(PreviewDialogTest, AnimatedPictureStepsThroughItsFramesOnTimelineTicks)
{
    show("anim.gif", FILE_CATEGORY_GRAPHICS, L"anim.gif");
    dlg->ShowWindow(SW_SHOWDEFAULT);
    auto *ctrl = dynamic_cast<SSmileyCtrl *>(dlg->GetCurrentImage());
    ASSERT_NE(nullptr, ctrl);
    const QColor red(255, 0, 0), lime(0, 255, 0), blue(0, 0, 255);
    EXPECT_EQ(64 * 48, pixels_of(red)); // drawing the first frame sets its timer
    ISmileyHost *host = image_host();
    // Nine ticks of 10 ms make 90 ms, so frame 0 stays; each further 100 ms moves one frame.
    for (int tick = 0; tick < 9; tick++)
        host->OnTimer(10);
    EXPECT_EQ(0, ctrl->GetCurrentFrame());
    host->OnTimer(10); // 100 ms
    EXPECT_EQ(1, ctrl->GetCurrentFrame());
    EXPECT_EQ(64 * 48, pixels_of(lime));
    for (int tick = 0; tick < 10; tick++)
        host->OnTimer(10);
    EXPECT_EQ(2, ctrl->GetCurrentFrame());
    EXPECT_EQ(64 * 48, pixels_of(blue));
    EXPECT_EQ(0, pixels_of(red));

    // The window's own timeline drives it too.
    EXPECT_TRUE(pump_until_frame(ctrl, 0));
}

TEST_F(PreviewDialogTest, ClosingHidesAndTheNextPreviewShowsAgain)
{
    show("gbk.txt", FILE_CATEGORY_DOCUMENT, L"a.txt");
    dlg->ShowWindow(SW_SHOWDEFAULT);
    ASSERT_TRUE(dlg->IsWindowVisible());
    // The close button only hides the dialog; the window stays valid for the next preview.
    dlg->FindChildByName(L"btn_close")->FireCommand();
    EXPECT_FALSE(dlg->IsWindowVisible());
    EXPECT_TRUE(dlg->IsWindow());
    show("zero-at-5.txt", FILE_CATEGORY_DOCUMENT, L"b.txt");
    dlg->ShowWindow(SW_SHOWDEFAULT);
    EXPECT_TRUE(dlg->IsWindowVisible());
    EXPECT_NE(SStringW::npos, title->GetWindowText().find(L"b.txt"));
    // Closed by the window manager: hidden each time, the window stays.
    for (int round = 0; round < 2; round++) {
        // Hides the dialog like the close button, twice in a row, with a preview shown between
        // rounds.
        dlg->SendMessage(WM_CLOSE);
        EXPECT_FALSE(dlg->IsWindowVisible()) << round;
        EXPECT_TRUE(dlg->IsWindow());
        show("gbk.txt", FILE_CATEGORY_DOCUMENT);
        dlg->ShowWindow(SW_SHOWDEFAULT);
    }
}

TEST_F(PreviewDialogTest, HostilePicturesGiveNoPreviewOrTheirFirstFrame)
{
    // The PNG gives the message page, while the wide GIF still becomes an image object, holding a
    // single frame.
    show("hostile-png-60000.png", FILE_CATEGORY_GRAPHICS);
    EXPECT_EQ(1, tab->GetCurSel());
    EXPECT_EQ(g_strPreviewNone, message->GetWindowText());
    show("hostile-gif-wide-40000.gif", FILE_CATEGORY_GRAPHICS);
    ISmileyCtrl *ctrl = shown_image();
    ASSERT_NE(nullptr, ctrl);
    ISmileySource *src = nullptr;
    ctrl->GetSource(&src);
    int frames = 0;
    src->GetFrameCount(&frames);
    src->Release();
    EXPECT_EQ(1, frames);
}

TEST_F(PreviewDialogTest, ManyPreviewsLeaveNothingBehindTheDialog)
{
    const char *files[] = {"anim.gif", "ascii-2000.txt", "jpeg-cut.jpg", "gradient-red-blue.png", "utf8-chinese.txt",
                           "gradient-green-yellow.png"};
    const int categories[] = {FILE_CATEGORY_GRAPHICS, FILE_CATEGORY_DOCUMENT, FILE_CATEGORY_GRAPHICS,
                              FILE_CATEGORY_GRAPHICS, FILE_CATEGORY_DOCUMENT, FILE_CATEGORY_AUDIO};
    dlg->ShowWindow(SW_SHOWDEFAULT);
    // A hundred previews cycle through six files; the last one is a PNG under the audio category,
    // and every tenth round paints so a shown GIF starts its timer.
    for (int i = 0; i < 100; i++) {
        show(files[i % 6], categories[i % 6]);
        if (i % 10 == 0)
            pixels_of(QColor(255, 0, 0)); // paint: an animated picture sets its timer
    }
    // Only the current picture may still be cached after the loop.
    EXPECT_LE(g_smileyImageCache.size(), 1u);
    // Destroyed while a picture animates: TearDown finds the cache empty, and the
    // sanitizer build finds no timer or host left behind.
    show("anim.gif", FILE_CATEGORY_GRAPHICS);
    pixels_of(QColor(255, 0, 0));
    ISmileyHost *host = image_host();
    for (int tick = 0; tick < 4; tick++)
        host->OnTimer(10);
}

TEST_F(PreviewDialogTest, APreviewAfterTheWindowWentFreesItsDataAndDoesNothing)
{
    show("anim.gif", FILE_CATEGORY_GRAPHICS);
    pixels_of(QColor(255, 0, 0));
    // Once the window is gone, the next two previews must free their heap copies and touch nothing
    // of the destroyed window.
    dlg->DestroyWindow();
    EXPECT_TRUE(g_smileyImageCache.size() <= 1u); // the dialog still holds its last picture
    show("gbk.txt", FILE_CATEGORY_DOCUMENT);
    show("gradient-red-blue.png", FILE_CATEGORY_GRAPHICS);
}

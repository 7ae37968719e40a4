#include "app/format_msg_dlg.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/controls/smiley_ole_callback.h"
#include "app/controls/smiley_source.h"
#include "app/file_type.h"
#include "platform/text_convert.h"

using namespace SOUI;

const SStringW g_strPreviewUnsupported(L"暂不支持此类型文件预览");
const SStringW g_strPreviewNone(L"没有预览");
const SStringW g_strPreviewReading(L"正在读取文件…");

// Bytes of a text a preview shows.
#define PREVIEW_TEXT_BYTES 512

// Units of the name shown in the title before it is cut and "..." follows.
#define PREVIEW_NAME_UNITS 17

// The trailing bytes of a UTF-8 character that the byte limit cut, if any.
static size_t cut_utf8_tail(std::string_view s)
{
    size_t n = s.size();
    for (size_t back = 1; back <= 4 && back <= n; back++) {
        unsigned char c = static_cast<unsigned char>(s[n - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        size_t need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        return back < need ? back : 0;
    }
    return 0;
}

static std::wstring utf16_text(const unsigned char *p, size_t n, bool bigEndian, bool cut)
{
    std::u16string units;
    for (size_t i = 0; i + 1 < n; i += 2) {
        char16_t u = bigEndian ? char16_t(p[i] << 8 | p[i + 1]) : char16_t(p[i] | p[i + 1] << 8);
        if (u == 0)
            return utf8_to_wide(utf16_to_utf8(units));
        units.push_back(u);
    }
    if (cut && !units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF)
        units.pop_back(); // the limit fell inside a surrogate pair
    return utf8_to_wide(utf16_to_utf8(units));
}

std::wstring PreviewText(const void *data, int size)
{
    if (!data || size <= 0)
        return std::wstring();
    const size_t n = size >= PREVIEW_TEXT_BYTES ? PREVIEW_TEXT_BYTES : static_cast<size_t>(size);
    const bool cut = size > PREVIEW_TEXT_BYTES;
    const auto *p = static_cast<const unsigned char *>(data);
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE)
        return utf16_text(p + 2, n - 2, false, cut);
    if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF)
        return utf16_text(p + 2, n - 2, true, cut);
    const bool bom = n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
    std::string_view s(reinterpret_cast<const char *>(p), n);
    if (bom)
        s.remove_prefix(3);
    size_t zero = s.find('\0');
    if (zero != std::string_view::npos)
        s = s.substr(0, zero);
    else if (cut)
        s.remove_suffix(cut_utf8_tail(s));
    if (bom || utf8_is_valid(s))
        return utf8_to_wide(s);
    return utf8_to_wide(oem_to_utf8(s.data(), s.size()));
}

// The name as the title shows it: more than 16 UTF-16 units are cut to the first 17
// (one less when a surrogate pair would be split), followed by "...".
static SStringW shown_name(const SStringW &name)
{
    auto units = [](wchar_t c) { return static_cast<uint32_t>(c) > 0xFFFF ? 2u : 1u; };
    size_t total = 0;
    for (wchar_t c : name)
        total += units(c);
    if (total <= PREVIEW_NAME_UNITS - 1)
        return name;
    SStringW out;
    size_t used = 0;
    for (wchar_t c : name) {
        if (used + units(c) > PREVIEW_NAME_UNITS)
            break;
        out += c;
        used += units(c);
    }
    return SStringW(out + L"...");
}

CFormatMsgDlg::CFormatMsgDlg() : SHostDialog(L"LAYOUT:XML_FORMAT")
{
}

CFormatMsgDlg::~CFormatMsgDlg()
{
    if (m_pSmiley) {
        m_pSmiley->Release();
        m_pSmiley = nullptr;
    }
}

void CFormatMsgDlg::OnInitDialog()
{
    m_pRichEdit = FindChildByName2<SRichEdit>(L"re_xmlinput");
    if (m_pRichEdit) {
        AttachSmileyHost(m_pRichEdit);
        m_pRichEdit->SSendMessage(EM_SETREADONLY, 1);
    }
    m_pTitle = FindChildByName2<SStatic>(L"title_name");
    m_pTab = FindChildByName2<STabCtrl>(L"tab_preview");
    m_pMsgText = FindChildByName2<SStatic>(L"re_txt");
}

void CFormatMsgDlg::SetTitle(const SStringW &name, int64_t size)
{
    // A window that WM_CLOSE hid can be closed that way again.
    m_bEnding = false;
    SStringW title;
    title.Format(L"文件预览 - %s ( %s )", shown_name(name).c_str(), FormatFileSize(size).c_str());
    if (m_pTitle)
        m_pTitle->SetWindowText(title.c_str());
}

void CFormatMsgDlg::ShowPreview(const SStringW &name, int category, int64_t size, void *data, int length)
{
    SetTitle(name, size);
    ShowContent(category, data, data != nullptr ? length : 0);
}

void CFormatMsgDlg::ShowReading(const SStringW &name, int64_t size)
{
    SetTitle(name, size);
    ShowMessagePage(g_strPreviewReading);
}

void CFormatMsgDlg::CloseByUser()
{
    ShowWindow(SW_HIDE);
    if (m_onClosed)
        m_onClosed();
}

void CFormatMsgDlg::ShowContent(int category, void *data, int size)
{
    // What follows replaces the whole content.
    if (m_pRichEdit)
        m_pRichEdit->SSendMessage(EM_SETSEL, 0, -1);
    if (category == FILE_CATEGORY_GRAPHICS)
        ShowPicture(data, size);
    else if (category == FILE_CATEGORY_DOCUMENT)
        ShowText(data, size);
    else
        ShowMessagePage(g_strPreviewUnsupported);
    std::free(data);
}

void CFormatMsgDlg::ShowPicture(void *data, int size)
{
    ShowMessagePage(g_strPreviewNone); // stays when the picture can't be shown
    ISmileyCtrl *ctrl = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SSmileyCtrl, nullptr, CLSCTX_INPROC, IID_ISmileyCtrl,
                                reinterpret_cast<void **>(&ctrl))))
        return;
    IRichEditOle *ole = nullptr;
    if (m_pRichEdit)
        m_pRichEdit->SSendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
    auto *source = new CSmileySource2;
    // Without bytes nothing is loaded: the key's name is no file.
    if (ole && SUCCEEDED(source->LoadFromMemory(data, size))) {
        ctrl->SetSource(source);
        ctrl->Insert2Richedit(ole);
        if (m_pSmiley)
            m_pSmiley->SetSource(nullptr);
        ctrl->AddRef();
        if (m_pSmiley)
            m_pSmiley->Release();
        m_pSmiley = ctrl;
        if (m_pTab)
            m_pTab->SetCurSel(0);
    }
    source->Release();
    if (ole)
        ole->Release();
    ctrl->Release();
}

void CFormatMsgDlg::ShowText(const void *data, int size)
{
    // A file that starts with a zero shows no text: never an empty text as if it were
    // the file (a first sector that did not read comes as zeros).
    if (size > 0 && static_cast<const unsigned char *>(data)[0] == 0) {
        ShowMessagePage(g_strPreviewNone);
        return;
    }
    std::wstring text = PreviewText(data, size);
    if (m_pRichEdit) {
        m_pRichEdit->SSendMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
        m_pRichEdit->SSendMessage(EM_SETSEL, 0, 0); // the view shows the start, not the end
    }
    if (m_pTab)
        m_pTab->SetCurSel(0);
}

void CFormatMsgDlg::ShowMessagePage(const SStringW &message)
{
    if (m_pTab)
        m_pTab->SetCurSel(1);
    if (m_pMsgText)
        m_pMsgText->SetWindowText(message.c_str());
    if (GetRoot())
        GetRoot()->Invalidate();
}

BOOL CFormatMsgDlg::HandleEvent(EventArgs *evt)
{
    if (evt->GetID() == EVT_CMD && evt->idFrom == IDCLOSE) {
        CloseByUser();
        return TRUE;
    }
    return FALSE; // IDOK and IDCANCEL: the kit dialog's handling
}

BOOL CFormatMsgDlg::ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM, LRESULT &result, DWORD)
{
    if (msg == WM_DESTROY) // the elements go with the window
        m_pRichEdit = nullptr, m_pTitle = nullptr, m_pTab = nullptr, m_pMsgText = nullptr;
    if (msg == WM_KEYDOWN && wp == VK_ESCAPE) {
        // The layout has no cancel button for Escape to press: it closes as the close
        // button does.
        CloseByUser();
        result = 0;
        return TRUE;
    }
    if (msg == WM_CLOSE) {
        // The system's close hides the window as its close button does.
        CloseByUser();
        result = 0;
        return TRUE;
    }
    return FALSE;
}

/*
 * Turns chat markup into formatted rich edit content and back again. ParseChatMsg wraps the text
 * in a msg element and parses it with pugixml. AppendMsg, AppendMsgNode and InsertMsg then place
 * the caret, read its format with FormatAt and hand the tree to AppendFormatText, which walks it
 * depth first. Every insertion goes in at the current selection through EM_REPLACESEL, so each
 * step relies on the caret the step before it left at pos plus the characters counted so far.
 * Pictures become OLE objects of one character each, and GetFormattedText turns them back into
 * smiley elements.
 */
#include "app/controls/chat_edit.h"

#include "platform/kit/smiley_ctrl.h"
#include "platform/kit/values.h"
#include "platform/text_convert.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace SOUI {

// The element names the markup recognizes. ApplyTag and the picture checks compare them
// case-sensitively with strcmp.
const char *const g_chatTagColor = "color";
const char *const g_chatTagFont = "font";
const char *const g_chatTagUnderline = "underline";
const char *const g_chatTagItalic = "italic";
const char *const g_chatTagBold = "bold";
const char *const g_chatTagStrike = "strike";
const char *const g_chatTagLink = "link";
const char *const g_chatTagSize = "size";
const char *const g_chatTagSmiley = "smiley";

namespace {

// This is the mask used whenever a complete character format is read or re-applied, as opposed to
// the partial masks ApplyTag builds.
const DWORD kFullMask = 0xF800003F;

// Leading decimal digits as an unsigned number, stopping at limit; 0 without digits.
unsigned long ParseUnsigned(const char *text, unsigned long limit)
{
    unsigned long v = 0;
    for (; text && *text >= '0' && *text <= '9'; text++) {
        v = v * 10 + static_cast<unsigned long>(*text - '0');
        // The value clamps as soon as it reaches limit. "1500" with limit 1000 runs 1, 15, 150,
        // 1500 and answers 1000; "12px" stops at 'p' and answers 12.
        if (v >= limit)
            return limit;
    }
    return v;
}

SStringW Wide(const char *utf8)
{
    return SStringW(utf8_to_wide(utf8 ? utf8 : ""));
}

bool ColourOf(pugi::xml_attribute attr, COLORREF &colour)
{
    if (!attr)
        return false;
    COLORREF c = 0;
    if (!ParseColor(Wide(attr.value()), c))
        return false;
    // Only the low 24 bits, the RGB part CHARFORMAT2W draws with, are kept, so any top byte
    // ParseColor sets is dropped.
    colour = c & 0x00FFFFFF;
    return true;
}

void SetColour(CHARFORMAT2W &fmt, COLORREF colour)
{
    fmt.dwMask |= CFM_COLOR;
    // Without clearing CFE_AUTOCOLOR the rich edit would draw the system text colour and ignore
    // crTextColor.
    fmt.dwEffects &= ~CFE_AUTOCOLOR;
    fmt.crTextColor = colour;
}

void SetEffect(CHARFORMAT2W &fmt, DWORD bit)
{
    // For every effect passed here the mask bit and the effect bit have the same value, so one bit
    // sets both.
    fmt.dwMask |= bit;
    fmt.dwEffects |= bit;
}

// What an element of the markup does to the format of the text inside it.
void ApplyTag(pugi::xml_node node, CHARFORMAT2W &fmt)
{
    const char *name = node.name();
    COLORREF colour = 0;
    // Only the attributes this element changes enter dwMask. An unknown name, the msg root and
    // text nodes (whose name is empty) leave the mask at zero.
    if (!std::strcmp(name, g_chatTagColor)) {
        if (ColourOf(node.attribute("value"), colour))
            SetColour(fmt, colour);
    } else if (!std::strcmp(name, g_chatTagFont)) {
        SStringW face = ChatFaceName(Wide(node.attribute("value").value()));
        fmt.dwMask |= CFM_FACE;
        // ChatFaceName keeps the face to 30 units, and the zero fill beforehand leaves the copy
        // terminated inside szFaceName.
        std::fill(std::begin(fmt.szFaceName), std::end(fmt.szFaceName), L'\0');
        std::copy(face.begin(), face.end(), fmt.szFaceName);
    } else if (!std::strcmp(name, g_chatTagUnderline)) {
        SetEffect(fmt, CFE_UNDERLINE);
    } else if (!std::strcmp(name, g_chatTagItalic)) {
        SetEffect(fmt, CFE_ITALIC);
    } else if (!std::strcmp(name, g_chatTagBold)) {
        SetEffect(fmt, CFE_BOLD);
    } else if (!std::strcmp(name, g_chatTagStrike)) {
        SetEffect(fmt, CFE_STRIKEOUT);
    } else if (!std::strcmp(name, g_chatTagLink)) {
        SetEffect(fmt, CFE_LINK);
        if (ColourOf(node.attribute("color"), colour))
            SetColour(fmt, colour);
    } else if (!std::strcmp(name, g_chatTagSize)) {
        pugi::xml_attribute v = node.attribute("value");
        fmt.dwMask |= CFM_SIZE;
        // An absent value attribute passes null, which ChatSizeTwips reads as the default 12.
        fmt.yHeight = ChatSizeTwips(v ? v.value() : nullptr);
    }
}

bool IsText(pugi::xml_node node)
{
    // Both plain character data and CDATA sections count as text to insert.
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// Text and attribute values as markup: the characters that would end or break them
// are written as references.
void AppendEscaped(SStringW &out, const std::wstring &text)
{
    for (wchar_t c : text) {
        switch (c) {
        case L'&':
            out += L"&amp;";
            break;
        case L'<':
            out += L"&lt;";
            break;
        case L'>':
            out += L"&gt;";
            break;
        case L'"':
            out += L"&quot;";
            break;
        default:
            // Every other character, apostrophe included, is copied as is; GetFormattedText writes
            // its values inside double quotes.
            out += c;
        }
    }
}

// Releases a COM reference and nulls the pointer, so a pointer never acquired (still null) is
// skipped and none is released twice.
template <class T> void ReleaseRef(T *&p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

} // namespace

bool ParseChatMsg(LPCWSTR text, pugi::xml_document &doc)
{
    // The wrapper gives a message of several elements or of bare text the single root an XML
    // document needs. For example, "hi <bold>you</bold>" becomes one msg element with a text child
    // and a bold child.
    std::wstring wrapped = L"<msg>";
    wrapped += text ? text : L"";
    wrapped += L"</msg>";
    // Converting through UTF-8 to UTF-16 and naming encoding_utf16 lets pugixml parse the same
    // units whatever the width of wchar_t.
    std::u16string units = utf8_to_utf16(wide_to_utf8(wrapped));
    pugi::xml_parse_result r =
        doc.load_buffer(units.data(), units.size() * sizeof(char16_t), pugi::parse_default, pugi::encoding_utf16);
    // A successful parse still fails here unless the document holds the msg root.
    return r && doc.child("msg");
}

SStringW ChatFaceName(const SStringW &value)
{
    SStringW face;
    size_t units = 0;
    for (wchar_t c : value) {
        size_t n = static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
        if (units + n > CHATEDIT_MAX_FACE_UNITS)
            break;
        units += n;
        face += c;
    }
    return face;
}

LONG ChatSizeTwips(const char *value)
{
    // Pixels become twips at 1440 per inch. The default 12 at 96 pixels per inch gives 12 * 1440 /
    // 96 = 180 twips, and text without leading digits gives 0.
    unsigned long v = value ? ParseUnsigned(value, CHATEDIT_MAX_SIZE_VALUE) : 12;
    int twips = MulDiv(static_cast<int>(v), 1440, GetScreenLogPixelsY());
    // A negative result from MulDiv is made positive.
    return twips < 0 ? -twips : twips;
}

SChatEdit::SChatEdit()
{
    // Registering the event lets handlers subscribe to EventChatEditKeyReturn.
    m_evtSet.addEvent(EVENTID(EventChatEditKeyReturn));
}

BOOL SChatEdit::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT &result)
{
    if (msg == WM_CREATE) {
        BOOL handled = SRichEdit::ProcessSwndMessage(msg, wp, lp, result);
        // A WM_CREATE result of 0 means the base created the rich edit. Only then is ENM_LINK
        // added to its event mask, so clicks on link text raise EN_LINK notifications.
        if (result == 0) {
            LRESULT mask = SSendMessage(EM_GETEVENTMASK);
            SSendMessage(EM_SETEVENTMASK, 0, mask | ENM_LINK);
        }
        return handled;
    }
    // The event fires before the base sees the key, and the key still goes on to the rich edit
    // afterwards.
    if (msg == WM_KEYDOWN && wp == VK_RETURN) {
        EventChatEditKeyReturn evt(this);
        FireEvent(evt);
    }
    return SRichEdit::ProcessSwndMessage(msg, wp, lp, result);
}

BOOL SChatEdit::AppendMsg(LPCWSTR msg, BOOL newLine, BOOL canUndo)
{
    pugi::xml_document doc;
    if (!ParseChatMsg(msg, doc))
        return FALSE;
    return AppendMsgNode(doc.child("msg"), newLine, canUndo);
}

BOOL SChatEdit::AppendMsgNode(pugi::xml_node msg, BOOL newLine, BOOL canUndo)
{
    int p = static_cast<int>(SSendMessage(WM_GETTEXTLENGTH));
    if (newLine) {
        SSendMessage(EM_SETSEL, p, p);
        SSendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(L"\r\n"));
        // The end is read again rather than adding two, so p is wherever the edit put the end
        // after the line break.
        p = static_cast<int>(SSendMessage(WM_GETTEXTLENGTH));
    }
    // FormatAt also leaves the caret at p, which is where AppendFormatText's first insertion goes.
    CHARFORMAT2W fmt = FormatAt(p);
    AppendFormatText(msg, fmt, p, canUndo, 0);
    SSendMessage(WM_VSCROLL, SB_BOTTOM);
    return TRUE;
}

BOOL SChatEdit::InsertMsg(LPCWSTR msg, BOOL canUndo)
{
    pugi::xml_document doc;
    if (!ParseChatMsg(msg, doc))
        return FALSE;
    // Replacing the selection with nothing deletes it and leaves the caret at its start, which
    // EM_GETSEL then reports as the insertion point.
    SSendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(L""));
    DWORD start = 0;
    SSendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
    int p = static_cast<int>(start);
    CHARFORMAT2W fmt = FormatAt(p);
    AppendFormatText(doc.child("msg"), fmt, p, canUndo, 0);
    return TRUE;
}

CHARFORMAT2W SChatEdit::FormatAt(int pos)
{
    // An empty selection at pos makes SCF_SELECTION read the insertion format, the one typed text
    // there would take.
    SSendMessage(EM_SETSEL, pos, pos);
    CHARFORMAT2W fmt{};
    fmt.cbSize = sizeof(fmt);
    fmt.dwMask = kFullMask;
    SSendMessage(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&fmt));
    // Clearing CFE_AUTOCOLOR makes the format carry its actual crTextColor when it is re-applied
    // with the full mask later.
    fmt.dwEffects &= ~CFE_AUTOCOLOR;
    return fmt;
}

int SChatEdit::InsertText(const SStringW &text, const CHARFORMAT2W &fmt, int pos, BOOL canUndo)
{
    // EM_REPLACESEL inserts at the caret, which callers place at pos; empty text inserts nothing.
    if (!text.empty())
        SSendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text.c_str()));
    int len = static_cast<int>(text.size());
    // With empty text the range pos..pos is an empty selection, so EM_SETCHARFORMAT sets the
    // caret's insertion format instead. This is how an element's format reaches the text of its
    // children, inserted next.
    SSendMessage(EM_SETSEL, pos, pos + len);
    SSendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&fmt));
    SSendMessage(EM_SETSEL, pos + len, pos + len);
    return len;
}

int SChatEdit::AppendFormatText(pugi::xml_node node, const CHARFORMAT2W &parentFormat, int pos, BOOL canUndo,
                                int depth)
{
    // A picture goes in as an object, and any children it has are ignored.
    if (!std::strcmp(node.name(), g_chatTagSmiley))
        return InsertSmiley(node, pos);
    // At the bound the whole subtree goes in as text in the enclosing format, walked without
    // recursion.
    if (depth >= CHATEDIT_MAX_MARKUP_DEPTH) {
        CHARFORMAT2W full = parentFormat;
        full.dwMask = kFullMask;
        return AppendFlatText(node, full, pos, canUndo);
    }
    CHARFORMAT2W fmt = parentFormat;
    // Starting from an empty mask, this step applies only what the element changes, on top of
    // whatever format the caret already has.
    fmt.dwMask = 0;
    ApplyTag(node, fmt);
    SStringW text = IsText(node) ? Wide(node.value()) : SStringW();
    int count = InsertText(text, fmt, pos, canUndo);
    // Each child starts where the earlier ones ended, at pos plus the characters counted so far.
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        count += AppendFormatText(c, fmt, pos + count, canUndo, depth + 1);
    // Only an element that changed something restores the enclosing format at the caret. The full
    // mask makes every attribute it altered revert.
    if (fmt.dwMask) {
        // The element's format ends with it: what follows is in the enclosing one.
        CHARFORMAT2W full = parentFormat;
        full.dwMask = kFullMask;
        SSendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&full));
    }
    return count;
}

int SChatEdit::AppendFlatText(pugi::xml_node root, const CHARFORMAT2W &fmt, int pos, BOOL canUndo)
{
    // Every text node gets fmt with the full mask, so the elements below the bound have no effect
    // on how their text looks.
    int count = 0;
    pugi::xml_node n = root;
    while (n) {
        bool smiley = !std::strcmp(n.name(), g_chatTagSmiley);
        if (smiley)
            count += InsertSmiley(n, pos + count);
        else if (IsText(n))
            count += InsertText(Wide(n.value()), fmt, pos + count, canUndo);
        // The next node in document order within root, without recursion.
        if (!smiley && n.first_child()) {
            n = n.first_child();
            continue;
        }
        // The walk climbs until it finds a node with a following sibling. Reaching root again ends
        // it, so root's own siblings are never visited.
        while (n != root && !n.next_sibling())
            n = n.parent();
        if (n == root)
            break;
        n = n.next_sibling();
    }
    return count;
}

int SChatEdit::InsertSmiley(pugi::xml_node node, int pos)
{
    int inserted = 0;
    ISmileyCtrl *ctrl = nullptr;
    IRichEditOle *ole = nullptr;
    IOleClientSite *site = nullptr;
    IRichEditOleCallback *callback = nullptr;
    ISmileyHost *host = nullptr;
    ISmileySource *source = nullptr;
    // Each interface is obtained from the one before it. A failure at any step skips the insert,
    // and whatever was obtained is released at the end.
    if (SUCCEEDED(CoCreateInstance(CLSID_SSmileyCtrl, nullptr, CLSCTX_INPROC, IID_ISmileyCtrl,
                                   reinterpret_cast<void **>(&ctrl))) &&
        SSendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole)) && ole &&
        SUCCEEDED(ole->GetClientSite(&site)) && site &&
        SUCCEEDED(site->QueryInterface(IID_IRichEditOleCallback, reinterpret_cast<void **>(&callback))) &&
        SUCCEEDED(callback->QueryInterface(IID_ISmileyHost, reinterpret_cast<void **>(&host))) &&
        SUCCEEDED(host->CreateSource(&source)) && source) {
        pugi::xml_attribute idAttr = node.attribute("id");
        // An id attribute chooses the picture by number. Without one, id stays -1 and the path
        // attribute names a file to load instead.
        UINT id = idAttr ? static_cast<UINT>(ParseUnsigned(idAttr.value(), 0xFFFFFFFFul)) : static_cast<UINT>(-1);
        HRESULT hr = id != static_cast<UINT>(-1) ? source->LoadFromID(id)
                                                 : source->LoadFromFile(Wide(node.attribute("path").value()).c_str());
        if (SUCCEEDED(hr)) {
            ctrl->SetSource(source);
            // The object goes in at the caret, so the selection is placed at pos first.
            SSendMessage(EM_SETSEL, pos, pos);
            if (SUCCEEDED(ctrl->Insert2Richedit(ole)))
                inserted = 1;
        }
    }
    ReleaseRef(source);
    ReleaseRef(host);
    ReleaseRef(callback);
    ReleaseRef(site);
    ReleaseRef(ole);
    ReleaseRef(ctrl);
    return inserted;
}

SStringW SChatEdit::GetFormattedText()
{
    int len = static_cast<int>(SSendMessage(WM_GETTEXTLENGTH));
    std::vector<wchar_t> buf(static_cast<size_t>(len) + 1);
    TEXTRANGEW range{{0, len}, buf.data()};
    // n is the number of characters actually copied into the buffer, which has one extra slot for
    // the terminator.
    int n = static_cast<int>(SSendMessage(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range)));
    IRichEditOle *ole = nullptr;
    SSendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
    SStringW out;
    for (int i = 0; i < n; i++) {
        wchar_t c = buf[static_cast<size_t>(i)];
        // Embedded objects appear in the text as U+FFFC; every other character is escaped and
        // copied.
        if (c != 0xFFFC) {
            AppendEscaped(out, std::wstring(1, c));
            continue;
        }
        REOBJECT ro{};
        ro.cbStruct = sizeof(ro);
        ro.cp = i;
        if (!ole || FAILED(ole->GetObject(REO_IOB_USE_CP, &ro, REO_GETOBJ_POLEOBJ)) || !ro.poleobj)
            continue;
        ISmileyCtrl *ctrl = nullptr;
        ISmileySource *source = nullptr;
        // Objects that are not of the smiley class write nothing to the output.
        if (ro.clsid == CLSID_SSmileyCtrl &&
            SUCCEEDED(ro.poleobj->QueryInterface(IID_ISmileyCtrl, reinterpret_cast<void **>(&ctrl)))) {
            out += L"<smiley";
            if (SUCCEEDED(ctrl->GetSource(&source)) && source) {
                int id = -1;
                // An id of -1 means none and is left out, as is an empty file name, so a picture
                // may come out as a bare smiley element.
                if (SUCCEEDED(source->GetID(&id)) && id != -1)
                    out += L" id=\"" + std::to_wstring(id) + L"\"";
                BSTR file = nullptr;
                if (SUCCEEDED(source->GetFile(&file)) && file && file[0]) {
                    out += L" path=\"";
                    AppendEscaped(out, file);
                    out += L"\"";
                }
                // SysFreeString accepts null, so this also holds after a failed GetFile.
                SysFreeString(file);
            }
            out += L"/>";
        }
        ReleaseRef(source);
        ReleaseRef(ctrl);
        // GetObject with REO_GETOBJ_POLEOBJ hands back a reference, released here with the others.
        ReleaseRef(ro.poleobj);
    }
    ReleaseRef(ole);
    return out;
}

} // namespace SOUI

/*
 * Each SWindow is a node in a window tree and is backed by its own Qt widget, which stays hidden
 * until the node has a parent or a container. Rectangles such as m_rcWindow share one coordinate
 * space across the tree. Each widget's geometry is that rectangle made relative to the parent's
 * rectangle. InitFromXml applies defaults, the style and the node's attributes, then sends
 * WM_CREATE and builds children from the XML. Layout flows down through OnRelayout and
 * UpdateChildrenPosition, which resolve each child's "pos" items against the parent's padded
 * client area and the previous sibling's rectangle. Messages enter through SSendMessage and are
 * routed by ProcessSwndMessage to virtual handlers. Events fire locally and may bubble to the
 * host.
 */
#include "platform/kit/swnd.h"

#include "platform/kit/app.h"
#include "platform/kit/hostwnd.h"
#include "platform/kit/kit_widget.h"
#include "platform/kit/qt_bridge.h"
#include "platform/kit/values.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethod>
#include <cstring>
#include <QTimer>

namespace SOUI {

// Index 0 is normal, 1 hover, 2 pushed and 3 disabled, as state_index picks them. An unset or
// out-of-range entry falls back to crText[0]; for example, state 2 with crText[2] == CR_INVALID
// draws in crText[0].
COLORREF SwndStyle::GetTextColor(int stateIndex) const
{
    if (stateIndex < 0 || stateIndex > 3 || crText[stateIndex] == CR_INVALID)
        return crText[0];
    return crText[stateIndex];
}

// The widget starts hidden; SetVisible and SyncWidget show it only once the window has a parent or
// a container.
SWindow::SWindow() : m_widget(new KitWidget(this))
{
    m_widget->hide();
}

SWindow::~SWindow()
{
    // Children are deleted directly, without WM_DESTROY, which only DestroyWindowTree sends. Each
    // child's parent link is cleared first, so the child no longer points at a window being torn
    // down.
    for (SWindow *c : m_children) {
        c->m_pParent = nullptr;
        delete c;
    }
    m_children.clear();
    for (auto &t : m_timers) {
        t.second->stop();
        // A positive KitDispatchDepth means a handler is running, as for the widget below, so the
        // timer is handed to Qt to delete later instead of being deleted under it.
        if (KitDispatchDepth() > 0)
            t.second->deleteLater();
        else
            delete t.second;
    }
    m_timers.clear();
    // Render targets from GetRenderTarget that were never released are freed here.
    for (auto &o : m_outOfPaint)
        delete o.first;
    // Detach comes before both deletion paths, because with deleteLater the widget outlives this
    // object.
    m_widget->Detach();
    if (KitDispatchDepth() > 0) {
        // A handler of this or another kit widget is running: let Qt delete it once
        // the handler is done.
        m_widget->hide();
        m_widget->deleteLater();
    } else {
        delete m_widget;
    }
    m_widget = nullptr;
}

QWidget *SWindow::GetWidget() const
{
    return m_widget;
}

// Destruction runs in post-order: every descendant gets WM_DESTROY and is unlinked and deleted
// before its parent.
void SWindow::DestroyWindowTree(SWindow *wnd)
{
    if (!wnd)
        return;
    // The list is copied, because each recursive call erases that child from wnd->m_children.
    std::vector<SWindow *> children = wnd->m_children;
    for (SWindow *c : children)
        DestroyWindowTree(c);
    wnd->SSendMessage(WM_DESTROY);
    if (wnd->m_pParent) {
        auto &sib = wnd->m_pParent->m_children;
        sib.erase(std::remove(sib.begin(), sib.end(), wnd), sib.end());
        wnd->m_pParent = nullptr;
    }
    if (SHostWnd *host = wnd->GetContainer())
        if (host->GetCapture() == wnd)
            host->SetCapture(nullptr);
    delete wnd;
}

SWindow *SWindow::GetRoot() const
{
    const SWindow *w = this;
    while (w->m_pParent)
        w = w->m_pParent;
    return const_cast<SWindow *>(w);
}

// Siblings are found by a linear search in the parent's child list. Owner and parent are the same
// link.
SWindow *SWindow::GetWindow(int code) const
{
    switch (code) {
    case GSW_FIRSTCHILD:
        return m_children.empty() ? nullptr : m_children.front();
    case GSW_LASTCHILD:
        return m_children.empty() ? nullptr : m_children.back();
    case GSW_PARENT:
    case GSW_OWNER:
        return m_pParent;
    case GSW_PREVSIBLING:
    case GSW_NEXTSIBLING: {
        if (!m_pParent)
            return nullptr;
        const auto &sib = m_pParent->m_children;
        auto it = std::find(sib.begin(), sib.end(), this);
        if (code == GSW_PREVSIBLING)
            return it == sib.begin() ? nullptr : *(it - 1);
        return (it == sib.end() || it + 1 == sib.end()) ? nullptr : *(it + 1);
    }
    default:
        return nullptr;
    }
}

// A child that already has a parent is detached from it first. ICWND_FIRST puts the child at the
// front. ICWND_LAST, or an "after" window that is not a child, appends it. Otherwise the child
// goes right after "after".
void SWindow::InsertChild(SWindow *child, SWindow *after)
{
    if (!child || child == this)
        return;
    if (child->m_pParent)
        child->m_pParent->RemoveChild(child);
    child->m_pParent = this;
    if (after == ICWND_FIRST) {
        m_children.insert(m_children.begin(), child);
    } else {
        auto it = std::find(m_children.begin(), m_children.end(), after);
        if (after == ICWND_LAST || it == m_children.end())
            m_children.push_back(child);
        else
            m_children.insert(it + 1, child);
    }
    // The widget is reparented together with the tree, so its geometry and visibility follow the
    // new parent.
    child->m_widget->setParent(m_widget);
    child->SyncWidget();
    // Qt stacks later siblings above earlier ones: follow the child order.
    for (SWindow *c : m_children)
        c->m_widget->raise();
}

// The child is hidden and its widget unparented, but it is not deleted; the caller owns it
// afterwards. FALSE means it was not a direct child.
BOOL SWindow::RemoveChild(SWindow *child)
{
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return FALSE;
    m_children.erase(it);
    child->m_pParent = nullptr;
    child->m_widget->hide();
    child->m_widget->setParent(nullptr);
    return TRUE;
}

// Only direct children are accepted; the whole subtree under the child is destroyed.
BOOL SWindow::DestroyChild(SWindow *child)
{
    if (std::find(m_children.begin(), m_children.end(), child) == m_children.end())
        return FALSE;
    DestroyWindowTree(child);
    return TRUE;
}

// The walk starts at this window, so a window counts as its own descendant.
bool SWindow::IsDescendant(const SWindow *ancestor) const
{
    for (const SWindow *w = this; w; w = w->m_pParent)
        if (w == ancestor)
            return true;
    return false;
}

// nDeep counts levels: 1 searches only direct children, a negative value has no limit, and 0 finds
// nothing. Each level's direct children are checked before the search descends into them. Below
// that, the search is depth-first, so with no limit a match under the first child wins over one
// under the second child.
SWindow *SWindow::FindChildByName(LPCWSTR name, int nDeep) const
{
    if (!name || !*name || nDeep == 0)
        return nullptr;
    for (SWindow *c : m_children)
        if (c->m_strName == name)
            return c;
    if (nDeep == 1)
        return nullptr;
    for (SWindow *c : m_children)
        if (SWindow *f = c->FindChildByName(name, nDeep < 0 ? -1 : nDeep - 1))
            return f;
    return nullptr;
}

// Same level rules as FindChildByName, matched on m_nID.
SWindow *SWindow::FindChildByID(int id, int nDeep) const
{
    if (nDeep == 0)
        return nullptr;
    for (SWindow *c : m_children)
        if (c->m_nID == id)
            return c;
    if (nDeep == 1)
        return nullptr;
    for (SWindow *c : m_children)
        if (SWindow *f = c->FindChildByID(id, nDeep < 0 ? -1 : nDeep - 1))
            return f;
    return nullptr;
}

void SWindow::LogLookupMiss(LPCWSTR cls, LPCWSTR name, int nDeep) const
{
    SLogW(L"FindChildByName2 Failed, no window of class [%s] with name of [%s] was found within [%d] levels", cls,
          name ? name : L"", nDeep);
}

// The grammar for one item is: '|' for offset from the centre, '[' for after the previous
// sibling's end, ']' for from its start, '@' for a size, 'N%' for a percentage, '-N' for from the
// far edge, and a plain number for an offset from the near edge. A bare prefix means offset 0,
// except '@', which needs a number. For example, "|-10" is Center with -10, "-5" is FromEnd with
// 5, and "-50%" is Percent with -50, because the % test comes before the '-' test.
static bool parse_pos_item(SStringW t, PosItem &item, bool allowSize)
{
    t.Trim();
    if (t.empty())
        return false;
    item = PosItem();
    wchar_t c = t[0];
    if (c == L'|' || c == L'[' || c == L']' || (c == L'@' && allowSize)) {
        item.ref = c == L'|' ? PosItem::Center : c == L'[' ? PosItem::PrevEnd : c == L']' ? PosItem::PrevStart
                                                                                           : PosItem::Size;
        t = t.Mid(1);
        if (t.empty()) {
            item.value = 0;
            return item.ref != PosItem::Size;
        }
        return ParseInt(t, item.value);
    }
    if (t.back() == L'%') {
        item.ref = PosItem::Percent;
        return ParseInt(t.Left(t.GetLength() - 1), item.value);
    }
    if (c == L'-') {
        item.ref = PosItem::FromEnd;
        return ParseInt(t.Mid(1), item.value);
    }
    return ParseInt(t, item.value);
}

// With start 10 and end 110: Center+0 gives 60, Percent 25 gives 10+100*25/100=35, and FromEnd 5
// gives 105. PrevEnd and PrevStart fall back to start when there is no previous sibling. Size
// returns the bare value, and ComputeChildRect adds the origin.
static int resolve_pos(const PosItem &item, int start, int end, int prevStart, int prevEnd, bool hasPrev)
{
    switch (item.ref) {
    case PosItem::Abs:
        return start + item.value;
    case PosItem::FromEnd:
        return end - item.value;
    case PosItem::Center:
        return (start + end) / 2 + item.value;
    case PosItem::Percent:
        return start + (end - start) * item.value / 100;
    case PosItem::PrevEnd:
        return (hasPrev ? prevEnd : start) + item.value;
    case PosItem::PrevStart:
        return (hasPrev ? prevStart : start) + item.value;
    case PosItem::Size:
        return item.value;
    }
    return start;
}

// Size codes are: 0 or more for fixed pixels, -1 for desired size, and -2 for stretching to the
// far edge. Anything below -2 collapses to -1, so parsing never produces -3, which
// ComputeChildRect reads as "not given". An unparsable value leaves out unchanged.
static void parse_size_value(const SStringW &v, int &out)
{
    int n;
    if (ParseInt(v, n))
        out = n < -2 ? -1 : n;
}

// Values go through the application's TranslateValue before use. S_OK means taken, E_FAIL means
// unparsable, and S_FALSE means accepted but ignored. Unknown names fall through to SObject. While
// loading, relayout and repaint are skipped.
HRESULT SWindow::SetAttribute(const SStringW &name, const SStringW &rawValue, BOOL loading)
{
    SApplication *app = SApplication::getSingletonPtr();
    SStringW value = app ? app->TranslateValue(rawValue) : rawValue;
    if (name == L"name") {
        m_strName = value;
        // The id follows the name through the named-id table only while no "id" attribute has been
        // seen. An explicit id therefore wins in either attribute order.
        if (!m_bIdExplicit && app)
            m_nID = app->GetIDByName(value);
        return S_OK;
    }
    if (name == L"id") {
        int id;
        if (value == L"IDOK")
            id = IDOK;
        else if (value == L"IDCANCEL")
            id = IDCANCEL;
        else if (value == L"IDCLOSE")
            id = IDCLOSE;
        else if (!ParseInt(value, id))
            return E_FAIL;
        m_nID = id;
        m_bIdExplicit = true;
        return S_OK;
    }
    // Commas split the items, and only the third and fourth may be '@' sizes. Any bad item, or a
    // count other than 2 or 4, returns E_FAIL before m_pos changes. For example, "10,[5,@100,@20"
    // gives four items.
    if (name == L"pos") {
        std::vector<PosItem> items;
        size_t start = 0;
        int index = 0;
        for (;;) {
            size_t comma = value.find(L',', start);
            PosItem it;
            if (!parse_pos_item(value.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start),
                                it, index >= 2))
                return E_FAIL;
            items.push_back(it);
            index++;
            if (comma == std::wstring::npos)
                break;
            start = comma + 1;
        }
        if (items.size() != 2 && items.size() != 4)
            return E_FAIL;
        m_pos = items;
        // Clearing the fixed flag lets UpdateChildrenPosition compute this window's rectangle
        // again after an earlier Move.
        m_bFixedRect = false;
        if (!loading)
            RequestRelayout();
        return S_OK;
    }
    if (name == L"size") {
        std::vector<int> v = ParseIntList(value);
        if (v.size() != 2)
            return E_FAIL;
        m_sizeW = v[0] < -2 ? -1 : v[0];
        m_sizeH = v[1] < -2 ? -1 : v[1];
        if (!loading)
            RequestRelayout();
        return S_OK;
    }
    if (name == L"width" || name == L"height") {
        parse_size_value(value, name == L"width" ? m_sizeW : m_sizeH);
        if (!loading)
            RequestRelayout();
        return S_OK;
    }
    if (name == L"text") {
        SetWindowText(value.c_str());
        return S_OK;
    }
    if (name == L"tip") {
        SetToolTipText(value.c_str());
        return S_OK;
    }
    if (name == L"visible" || name == L"show") {
        SetVisible(ParseBool(value), !loading);
        return S_OK;
    }
    if (name == L"enable" || name == L"disable") {
        bool on = ParseBool(value);
        // "disable" inverts its value, so disable="1" and enable="0" have the same effect.
        EnableWindow(name == L"enable" ? on : !on, !loading);
        return S_OK;
    }
    if (name == L"focusable") {
        SetFocusable(ParseBool(value));
        return S_OK;
    }
    if (name == L"msgTransparent") {
        m_bMsgTransparent = ParseBool(value);
        SyncWidget();
        return S_OK;
    }
    if (name == L"clipClient") {
        m_bClipClient = ParseBool(value);
        return S_OK;
    }
    // The order of these names matches the indices of state_index and GetTextColor.
    static const wchar_t *textColors[] = {L"colorText", L"colorTextHover", L"colorTextPush", L"colorTextDisable"};
    for (int i = 0; i < 4; i++)
        if (name == textColors[i]) {
            COLORREF c;
            if (!ParseColor(value, c))
                return E_FAIL;
            m_style.crText[i] = c;
            if (!loading)
                Invalidate();
            return S_OK;
        }
    if (name == L"colorBkgnd" || name == L"colorBkgndHover" || name == L"colorBorder") {
        COLORREF c;
        if (!ParseColor(value, c))
            return E_FAIL;
        (name == L"colorBkgnd" ? m_style.crBg : name == L"colorBkgndHover" ? m_style.crBgHover : m_style.crBorder) = c;
        if (!loading)
            Invalidate();
        return S_OK;
    }
    if (name == L"font" || name == L"fontHover") {
        // Parsing starts from the inherited or default font, so keys that are not given keep their
        // current values. A size of 0 or less is ignored, and "adding" changes the current pixel
        // size with a floor of 1; for example, "face:Arial,size:14,bold:1".
        QFont f = GetFont();
        // "face:NAME,size:PIXELS,bold:1,italic:1,underline:1,strike:1"
        size_t start = 0;
        for (;;) {
            size_t comma = value.find(L',', start);
            SStringW part = value.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
            size_t colon = part.find(L':');
            if (colon != std::wstring::npos) {
                SStringW k = part.Left(static_cast<int>(colon)), v = part.Mid(static_cast<int>(colon) + 1);
                k.Trim();
                v.Trim();
                if (k == L"face")
                    f.setFamily(ToQ(v));
                else if (k == L"size" && ParseIntOr(v, 0) > 0)
                    f.setPixelSize(ParseIntOr(v, 0));
                else if (k == L"adding" && ParseIntOr(v, 0) != 0)
                    f.setPixelSize(std::max(1, f.pixelSize() + ParseIntOr(v, 0)));
                else if (k == L"bold")
                    f.setBold(ParseBool(v));
                else if (k == L"italic")
                    f.setItalic(ParseBool(v));
                else if (k == L"underline")
                    f.setUnderline(ParseBool(v));
                else if (k == L"strike")
                    f.setStrikeOut(ParseBool(v));
            }
            if (comma == std::wstring::npos)
                break;
            start = comma + 1;
        }
        if (name == L"font") {
            m_style.font = f;
            m_style.fontSet = true;
        } else {
            m_style.fontHover = f;
            m_style.fontHoverSet = true;
        }
        if (!loading)
            RequestRelayout();
        return S_OK;
    }
    // Each attribute clears only its own axis bits. "left" or "top", like any unknown word, leaves
    // that axis at its zero default.
    if (name == L"align" || name == L"valign") {
        UINT &m = m_style.textMode;
        if (name == L"align") {
            m &= ~(DT_CENTER | DT_RIGHT);
            if (value == L"center")
                m |= DT_CENTER;
            else if (value == L"right")
                m |= DT_RIGHT;
        } else {
            m &= ~(DT_VCENTER | DT_BOTTOM);
            if (value == L"middle" || value == L"center")
                m |= DT_VCENTER;
            else if (value == L"bottom")
                m |= DT_BOTTOM;
        }
        return S_OK;
    }
    if (name == L"textMode") {
        int v;
        if (!ParseInt(value, v))
            return E_FAIL;
        m_style.textMode = static_cast<UINT>(v);
        return S_OK;
    }
    if (name == L"multiLines") {
        // Word wrap cannot share the mode with single-line or vertical centring, so turning one on
        // clears the others.
        if (ParseBool(value))
            m_style.textMode = (m_style.textMode & ~(DT_SINGLELINE | DT_VCENTER)) | DT_WORDBREAK;
        else
            m_style.textMode = (m_style.textMode & ~DT_WORDBREAK) | DT_SINGLELINE;
        return S_OK;
    }
    if (name == L"dotted") {
        if (ParseBool(value))
            m_style.textMode |= DT_END_ELLIPSIS;
        else
            m_style.textMode &= ~DT_END_ELLIPSIS;
        return S_OK;
    }
    // The margin lies inside the window rectangle but outside the client rectangle, where the
    // border is drawn. The padding lies inside the client rectangle and bounds text and children.
    // "inset" sets the padding.
    if (name == L"margin" || name == L"padding" || name == L"inset") {
        CRect m;
        if (!ParseMargin(value, m))
            return E_FAIL;
        (name == L"margin" ? m_style.margin : m_style.padding) = m;
        if (!loading)
            RequestRelayout();
        return S_OK;
    }
    if (name == L"margin-x" || name == L"margin-y") {
        int v;
        if (!ParseInt(value, v))
            return E_FAIL;
        // Despite their names, these set the padding, and they do not request a relayout.
        if (name == L"margin-x")
            m_style.padding.left = m_style.padding.right = v;
        else
            m_style.padding.top = m_style.padding.bottom = v;
        return S_OK;
    }
    if (name == L"skin" || name == L"bkgndSkin") {
        // A name that GETSKIN cannot resolve leaves no skin set and returns E_FAIL.
        m_pBgSkin = GETSKIN(value, GetScale());
        if (!loading)
            Invalidate();
        return m_pBgSkin ? S_OK : E_FAIL;
    }
    if (name == L"alpha") {
        // An unparsable value counts as fully opaque (255), and any number is clamped to 0–255.
        m_style.alpha = static_cast<BYTE>(std::clamp(ParseIntOr(value, 255), 0, 255));
        return S_OK;
    }
    if (name == L"cursor") {
        m_style.cursor = value;
        SyncWidget();
        return S_OK;
    }
    // These names are accepted and have no effect here, except that "data" stores a number in
    // m_userData.
    if (name == L"class" || name == L"cache" || name == L"animate" || name == L"layeredWindow" ||
        name == L"sep" || name == L"weight" || name == L"data") {
        if (name == L"data")
            m_userData = static_cast<uintptr_t>(ParseIntOr(value, 0));
        return S_FALSE;
    }
    return SObject::SetAttribute(name, value, loading);
}

// The order sets precedence. First come the class defaults, or the defaults of the class it
// extends when it has none of its own. Then come the attributes of the style named by "class",
// then the node's own attributes, each overriding the one before. After the attributes come the
// content text, WM_CREATE (a nonzero result aborts), the children, and OnInitFinished.
BOOL SWindow::InitFromXml(pugi::xml_node node)
{
    SApplication *app = SApplication::getSingletonPtr();
    if (app) {
        // Defaults of the class (or of the class it extends), then its style class.
        SStringW tag = GetObjectClass();
        pugi::xml_node def = app->GetObjDefAttr(tag);
        if (!def) {
            if (const IObjectFactory *f = app->GetFactory(ObjectInfo(tag.c_str(), Window)))
                def = app->GetObjDefAttr(f->BaseClassName());
        }
        if (def)
            ApplyXmlAttributes(this, def, TRUE);
        // The style's "name" attribute is skipped, so applying a style never renames the window.
        if (pugi::xml_attribute cls = node.attribute("class"))
            if (pugi::xml_node style = app->GetStyle(S_CA2W(cls.value(), CP_UTF8)))
                for (pugi::xml_attribute a = style.first_attribute(); a; a = a.next_attribute())
                    if (std::strcmp(a.name(), "name") != 0)
                        SetAttribute(S_CA2W(a.name(), CP_UTF8), S_CA2W(a.value(), CP_UTF8), TRUE);
    }
    ApplyXmlAttributes(this, node, TRUE);
    // Text written as the element's content.
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            SStringW t = S_CA2W(c.value(), CP_UTF8);
            t.Trim();
            if (!t.empty())
                SetWindowText((app ? app->TranslateValue(t) : t).c_str());
            // Only the first text or CDATA child is considered, even when it trims to nothing.
            break;
        }
    SyncWidget();
    if (SSendMessage(WM_CREATE) != 0)
        return FALSE;
    if (!CreateChildren(node))
        return FALSE;
    OnInitFinished(node);
    return TRUE;
}

// An "include" element loads another layout document and adds the children of its root element
// directly to this window. A missing include or an unregistered tag is logged and skipped. Each
// child is inserted before its InitFromXml, so during init it already has a parent, and the
// container and font are inherited through it. A child whose init fails is destroyed again. With
// an application present, the result is TRUE.
BOOL SWindow::CreateChildren(pugi::xml_node node)
{
    SApplication *app = SApplication::getSingletonPtr();
    if (!app)
        return TRUE;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        SStringW tag = S_CA2W(c.name(), CP_UTF8);
        if (tag == L"include") {
            SStringW src = S_CA2W(c.attribute("src").value(), CP_UTF8);
            pugi::xml_document doc;
            if (!app->LoadXmlDocment(doc, src)) {
                SLogW(L"layout [%s] included in [%s] was not found", src.c_str(), m_strName.c_str());
                continue;
            }
            CreateChildren(doc.document_element());
            continue;
        }
        SWindow *child = app->CreateWindowByName(tag);
        if (!child) {
            SLogW(L"no window class [%s] is registered", tag.c_str());
            continue;
        }
        InsertChild(child);
        if (!child->InitFromXml(c)) {
            SLogW(L"window [%s] of class [%s] could not be created", child->m_strName.c_str(), tag.c_str());
            DestroyChild(child);
        }
    }
    return TRUE;
}

BOOL SWindow::CreateChildren(LPCWSTR xml)
{
    pugi::xml_document doc;
    SStringA utf8 = S_CW2A(xml, CP_UTF8);
    // The wide markup is converted to UTF-8 and parsed as such, whatever encoding it declares.
    if (!doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8))
        return FALSE;
    BOOL ok = CreateChildren(doc.document_element());
    // If this window is already laid out, the new children are placed now rather than at the next
    // relayout.
    if (m_bLaidOut)
        UpdateChildrenPosition();
    return ok;
}

SHostWnd *SWindow::GetContainer() const
{
    // Only the root holds the container, so every window reaches it through GetRoot.
    return GetRoot()->m_pContainer;
}

HWND SWindow::GetHostHwnd() const
{
    SHostWnd *h = GetContainer();
    return h ? h->GetHwnd() : nullptr;
}

SStringW SWindow::GetWindowText(BOOL) const
{
    return m_strText;
}

void SWindow::SetWindowText(LPCWSTR text)
{
    m_strText = SStringW(text ? text : L"");
    m_widget->setAccessibleName(ToQ(m_strText));
    // A relayout is needed only when the text can change the size. That happens when a width or
    // height is -1, or when a two-item pos has a width below 0, since ComputeChildRect turns an
    // unset width there into the desired size.
    if (m_bLaidOut && (m_sizeW == -1 || m_sizeH == -1 || (m_pos.size() == 2 && m_sizeW < 0)))
        RequestRelayout();
    Invalidate();
}

void SWindow::SetToolTipText(LPCWSTR tip)
{
    m_strToolTip = SStringW(tip ? tip : L"");
    m_widget->setToolTip(ToQ(m_strToolTip));
}

DWORD SWindow::ModifyState(DWORD add, DWORD remove, BOOL update)
{
    DWORD old = m_dwState;
    // Bits are removed first and then added, so a bit in both masks ends up set. For example, old
    // 0x3 with add 0x4 and remove 0x1 gives 0x6.
    m_dwState = (m_dwState & ~remove) | add;
    if (old != m_dwState) {
        OnStateChanged(old, m_dwState);
        if (update || NeedRedrawWhenStateChange())
            Invalidate();
    }
    return old;
}

void SWindow::OnStateChanged(DWORD oldState, DWORD newState)
{
    EventSwndStateChanged evt(this);
    evt.dwOldState = oldState;
    evt.dwNewState = newState;
    // State changes stay with local handlers and are not bubbled to the host.
    evt.bubbleUp = FALSE;
    FireEvent(evt);
}

BOOL SWindow::IsVisible(BOOL checkParent) const
{
    if (!m_bVisible)
        return FALSE;
    if (checkParent)
        for (const SWindow *p = m_pParent; p; p = p->m_pParent)
            if (!p->m_bVisible)
                return FALSE;
    return TRUE;
}

void SWindow::SetVisible(BOOL visible, BOOL update)
{
    // The flag is normalised so that a nonzero value such as 2 compares equal to TRUE. An
    // unchanged visibility sends nothing.
    visible = visible ? TRUE : FALSE;
    if (visible == m_bVisible)
        return;
    m_bVisible = visible;
    if (visible)
        m_dwState &= ~WndState_Invisible;
    else
        m_dwState |= WndState_Invisible;
    if (m_pParent || m_pContainer)
        m_widget->setVisible(visible);
    // lp is 0 here, so OnShowWindow passes the change on to the direct children with status 1.
    SSendMessage(WM_SHOWWINDOW, visible);
    if (update && m_pParent)
        m_pParent->Invalidate();
}

void SWindow::OnShowWindow(BOOL, UINT status)
{
    EventSwndVisibleChanged evt(this);
    evt.bVisible = IsVisible(TRUE);
    evt.bubbleUp = FALSE;
    FireEvent(evt);
    // Elements below learn that what they show changed too.
    if (status == 0)
        for (SWindow *c : m_children)
            c->SSendMessage(WM_SHOWWINDOW, c->IsVisible(TRUE), 1);
}

BOOL SWindow::IsDisabled(BOOL checkParent) const
{
    if (m_dwState & WndState_Disable)
        return TRUE;
    if (checkParent)
        for (const SWindow *p = m_pParent; p; p = p->m_pParent)
            if (p->m_dwState & WndState_Disable)
                return TRUE;
    return FALSE;
}

void SWindow::EnableWindow(BOOL enable, BOOL update)
{
    // The state bit and Qt's enabled flag are kept in step.
    ModifyState(enable ? 0 : WndState_Disable, enable ? WndState_Disable : 0, update);
    m_widget->setEnabled(enable);
}

void SWindow::SetCheck(BOOL check)
{
    ModifyState(check ? WndState_Check : 0, check ? 0 : WndState_Check, TRUE);
}

void SWindow::SetFocusable(BOOL focusable)
{
    m_bFocusable = focusable;
    SyncWidget();
}

void SWindow::SetFocus()
{
    m_widget->setFocus(Qt::OtherFocusReason);
}

void SWindow::KillFocus()
{
    m_widget->clearFocus();
}

BOOL SWindow::IsFocused() const
{
    return m_widget->hasFocus();
}

SWindow *SWindow::SetCapture()
{
    SHostWnd *h = GetContainer();
    return h ? h->SetCapture(this) : nullptr;
}

BOOL SWindow::ReleaseCapture()
{
    SHostWnd *h = GetContainer();
    if (!h || h->GetCapture() != this)
        return FALSE;
    h->SetCapture(nullptr);
    return TRUE;
}

// Pushes focus policy, mouse transparency and cursor to the widget. A cursor name not listed
// leaves the current cursor. Visibility is applied only once the window is attached.
void SWindow::SyncWidget()
{
    m_widget->setFocusPolicy(m_bFocusable ? Qt::StrongFocus : Qt::NoFocus);
    m_widget->setAttribute(Qt::WA_TransparentForMouseEvents, m_bMsgTransparent);
    const SStringW &c = m_style.cursor;
    if (c.empty() || c == L"arrow")
        m_widget->unsetCursor();
    else if (c == L"hand")
        m_widget->setCursor(Qt::PointingHandCursor);
    else if (c == L"ibeam")
        m_widget->setCursor(Qt::IBeamCursor);
    else if (c == L"wait")
        m_widget->setCursor(Qt::WaitCursor);
    else if (c == L"sizewe")
        m_widget->setCursor(Qt::SizeHorCursor);
    else if (c == L"sizens")
        m_widget->setCursor(Qt::SizeVerCursor);
    if (m_pParent || m_pContainer)
        m_widget->setVisible(m_bVisible);
}

// The client rectangle is the window rectangle minus the margin.
void SWindow::GetClientRect(LPRECT rc) const
{
    CRect r = m_rcWindow;
    r.DeflateRect(m_style.margin);
    *rc = r;
}

CRect SWindow::GetClientRect() const
{
    CRect r;
    GetClientRect(&r);
    return r;
}

// The inner widget is placed in this widget's local coordinates. For example, window
// (100,50,300,150) with margin 2 and padding 3 gives client (102,52,298,148), then
// (105,55,295,145), then (5,5,195,95) after the offset.
void SWindow::FitToClient(QWidget *inner) const
{
    CRect c = GetClientRect();
    c.DeflateRect(m_style.padding);
    c.OffsetRect(-m_rcWindow.left, -m_rcWindow.top);
    inner->setGeometry(ToQRect(c));
    inner->setFont(GetFont());
}

void SWindow::Move(LPCRECT rc)
{
    if (!rc)
        return;
    // The fixed flag makes the parent's layout reuse this rectangle until a "pos" attribute clears
    // it.
    m_bFixedRect = true;
    OnRelayout(CRect(*rc));
}

// The result is the larger of the skin size and the text extent plus padding and margin. The text
// wraps only with DT_WORDBREAK and a positive wid; hei is not used.
CSize SWindow::GetDesiredSize(int wid, int hei)
{
    CSize sz;
    if (m_pBgSkin) {
        SIZE s = m_pBgSkin->GetSkinSize();
        sz = CSize(s.cx, s.cy);
    }
    if (!m_strText.empty()) {
        QFontMetrics fm(GetFont());
        QString t = ToQ(m_strText);
        QRect b = (m_style.textMode & DT_WORDBREAK) && wid > 0
                      ? fm.boundingRect(QRect(0, 0, wid, 100000), Qt::TextWordWrap, t)
                      : fm.boundingRect(QRect(0, 0, 100000, 100000), 0, t);
        sz.cx = std::max<LONG>(sz.cx, b.width() + m_style.padding.left + m_style.padding.right +
                                          m_style.margin.left + m_style.margin.right);
        sz.cy = std::max<LONG>(sz.cy, b.height() + m_style.padding.top + m_style.padding.bottom +
                                          m_style.margin.top + m_style.margin.bottom);
    }
    (void)hei;
    return sz;
}

// size_of returns a fixed value as is. For -2 it stretches from the origin to the client's far
// edge, and otherwise it measures the desired size. Only height measuring passes an available
// width (the computed w), so widths are measured unwrapped. For example, client (0,0,200,100) with
// pos "10,10,-10,@30" gives (10,10,190,40).
CRect SWindow::ComputeChildRect(SWindow *child, const CRect &pc, const CRect &prev)
{
    bool hasPrev = !prev.IsRectNull();
    const auto &p = child->m_pos;
    auto size_of = [&](int want, bool horizontal, int avail, int origin) -> int {
        if (want >= 0)
            return want;
        if (want == -2)
            return (horizontal ? pc.right : pc.bottom) - origin;
        CSize d = child->GetDesiredSize(horizontal ? -1 : avail, -1);
        return horizontal ? d.cx : d.cy;
    };
    if (p.empty()) {
        // With neither a pos nor a size, the child fills the client area. With only a size, it
        // sits at the top-left corner, and an unset dimension takes the full client extent.
        if (child->m_sizeW == -3 && child->m_sizeH == -3)
            return pc; // no position: the parent's client area
        int w = child->m_sizeW == -3 ? pc.Width() : size_of(child->m_sizeW, true, pc.Width(), pc.left);
        int h = child->m_sizeH == -3 ? pc.Height() : size_of(child->m_sizeH, false, w, pc.top);
        return CRect(pc.left, pc.top, pc.left + w, pc.top + h);
    }
    int l = resolve_pos(p[0], pc.left, pc.right, prev.left, prev.right, hasPrev);
    int t = resolve_pos(p[1], pc.top, pc.bottom, prev.top, prev.bottom, hasPrev);
    int r, b;
    if (p.size() == 4) {
        r = p[2].ref == PosItem::Size ? l + p[2].value : resolve_pos(p[2], pc.left, pc.right, prev.left, prev.right, hasPrev);
        b = p[3].ref == PosItem::Size ? t + p[3].value : resolve_pos(p[3], pc.top, pc.bottom, prev.top, prev.bottom, hasPrev);
    } else {
        // With a two-item pos, an unset dimension becomes the desired size instead of the full
        // extent.
        int w = size_of(child->m_sizeW == -3 ? -1 : child->m_sizeW, true, pc.Width(), l);
        int h = size_of(child->m_sizeH == -3 ? -1 : child->m_sizeH, false, w, t);
        r = l + w;
        b = t + h;
    }
    // Edges that cross collapse to an empty rectangle instead of an inverted one.
    return CRect(l, t, std::max(l, r), std::max(t, b));
}

CRect SWindow::GetChildrenLayoutRect() const
{
    CRect pc = GetClientRect();
    pc.DeflateRect(m_style.padding);
    return pc;
}

// Each child's rectangle becomes the "previous" for '[' and ']' in the next sibling's pos. A child
// with a fixed rectangle keeps its m_rcWindow.
void SWindow::UpdateChildrenPosition()
{
    CRect pc = GetChildrenLayoutRect();
    CRect prev;
    for (SWindow *c : m_children) {
        CRect rc = c->m_bFixedRect ? c->m_rcWindow : ComputeChildRect(c, pc, prev);
        c->OnRelayout(rc);
        prev = rc;
        // An all-zero rectangle would read as "no previous sibling", so it is replaced by an empty
        // rectangle at the layout area's top-left corner.
        if (prev.IsRectNull())
            prev.SetRect(pc.left, pc.top, pc.left, pc.top);
    }
}

// When the parent is laid out, all siblings are placed again, because later siblings may depend on
// this one. Otherwise the window relayouts in place. Before the first layout, nothing happens.
void SWindow::RequestRelayout()
{
    if (m_pParent && m_pParent->m_bLaidOut)
        m_pParent->UpdateChildrenPosition();
    else if (m_bLaidOut)
        OnRelayout(m_rcWindow);
}

void SWindow::OnRelayout(const CRect &rc)
{
    CSize oldSize = m_rcWindow.Size();
    bool first = !m_bLaidOut;
    m_rcWindow = rc;
    m_bLaidOut = true;
    CPoint origin = m_pParent ? m_pParent->m_rcWindow.TopLeft() : CPoint();
    // The rectangle is kept in the shared coordinate space, and the widget gets it relative to the
    // parent's rectangle.
    m_widget->setGeometry(rc.left - origin.x, rc.top - origin.y, rc.Width(), rc.Height());
    UpdateChildrenPosition();
    // Children are placed before WM_SIZE is sent. A pure move sends no WM_SIZE, but the first
    // layout always does.
    if (first || !(oldSize == rc.Size()))
        SSendMessage(WM_SIZE, 0, MAKELPARAM(rc.Width(), rc.Height()));
    m_widget->update();
}

void SWindow::Invalidate()
{
    m_widget->UpdateAll();
}

// rc is in the shared coordinate space and is shifted to widget-local coordinates. If the whole
// widget is already dirty, nothing is added.
void SWindow::InvalidateRect(LPCRECT rc)
{
    if (!rc) {
        Invalidate();
        return;
    }
    if (m_widget->AllDirty())
        return;
    CRect r(*rc);
    r.OffsetRect(-m_rcWindow.left, -m_rcWindow.top);
    m_widget->update(ToQRect(r));
}

void SWindow::Update()
{
    m_widget->repaint();
}

IRenderTarget *SWindow::GetRenderTarget(LPCRECT rc, DWORD, BOOL clientRT)
{
    CRect r = rc ? CRect(*rc) : (clientRT ? GetClientRect() : m_rcWindow);
    // The target is at least 1×1. The viewport offset lets callers draw in window coordinates and
    // have rc's corner land at 0,0. The target must go back through ReleaseRenderTarget, which
    // repaints the area it covered.
    auto *rt = new IRenderTarget(std::max(r.Width(), 1), std::max(r.Height(), 1));
    rt->OffsetViewportOrg(-r.left, -r.top);
    rt->SelectFont(GetFont());
    rt->SetTextColor(m_style.GetTextColor(0));
    m_outOfPaint[rt] = r;
    return rt;
}

void SWindow::ReleaseRenderTarget(IRenderTarget *rt)
{
    // A pointer this window did not hand out is ignored and not deleted.
    auto it = m_outOfPaint.find(rt);
    if (it == m_outOfPaint.end())
        return;
    CRect r = it->second;
    m_outOfPaint.erase(it);
    delete rt;
    InvalidateRect(&r);
}

QFont SWindow::GetFont() const
{
    // The nearest window up the tree that set a font wins. After that come the application's
    // default font, then a default QFont.
    for (const SWindow *w = this; w; w = w->m_pParent)
        if (w->m_style.fontSet)
            return w->m_style.font;
    SApplication *app = SApplication::getSingletonPtr();
    return app ? app->GetDefFont() : QFont();
}

// Priority is disabled over pushed over hover; for example, a pushed window that is also hovered
// uses index 2.
static int state_index(DWORD state)
{
    if (state & WndState_Disable)
        return 3;
    if (state & WndState_PushDown)
        return 2;
    if (state & WndState_Hover)
        return 1;
    return 0;
}

void SWindow::BeforePaint(IRenderTarget *rt)
{
    // The hover font is not inherited: it applies only when this window set one itself.
    QFont f = (m_dwState & WndState_Hover) && m_style.fontHoverSet ? m_style.fontHover : GetFont();
    rt->SelectFont(f);
    rt->SetTextColor(m_style.GetTextColor(state_index(m_dwState)));
}

BOOL SWindow::FireEvent(EventArgs &evt)
{
    // A sender that is already set is kept. The id and name are always overwritten with this
    // window's.
    if (!evt.sender)
        evt.sender = this;
    evt.idFrom = m_nID;
    evt.nameFrom = m_strName;
    // Local handlers run first; the host sees the event only when bubbleUp is set.
    m_evtSet.FireEvent(evt);
    if (evt.bubbleUp)
        if (SHostWnd *h = GetContainer())
            h->OnFireEvent(evt);
    return evt.handled > 0;
}

BOOL SWindow::FireCommand()
{
    EventCmd evt(this);
    return FireEvent(evt);
}

LRESULT SWindow::SSendMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL *handled)
{
    LRESULT result = 0;
    BOOL h = ProcessSwndMessage(msg, wp, lp, result);
    if (handled)
        *handled = h;
    return result;
}

static CPoint lparam_point(LPARAM lp)
{
    return CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
}

// Wheel, key and char messages report the handler's own answer as "handled". Other known messages
// report TRUE, and WM_ERASEBKGND returns 1 as its result.
BOOL SWindow::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT &result)
{
    result = 0;
    switch (msg) {
    case WM_CREATE:
        result = OnCreate(reinterpret_cast<void *>(lp));
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        return TRUE;
    case WM_ERASEBKGND:
        OnEraseBkgnd(reinterpret_cast<IRenderTarget *>(wp));
        result = 1;
        return TRUE;
    case WM_PAINT:
        OnPaint(reinterpret_cast<IRenderTarget *>(wp));
        return TRUE;
    case WM_SIZE:
        OnSize(static_cast<UINT>(wp), CSize(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)));
        return TRUE;
    case WM_LBUTTONDOWN:
        OnLButtonDown(static_cast<UINT>(wp), lparam_point(lp));
        return TRUE;
    case WM_LBUTTONUP:
        OnLButtonUp(static_cast<UINT>(wp), lparam_point(lp));
        return TRUE;
    case WM_LBUTTONDBLCLK:
        OnLButtonDbClick(static_cast<UINT>(wp), lparam_point(lp));
        return TRUE;
    case WM_RBUTTONDOWN:
        OnRButtonDown(static_cast<UINT>(wp), lparam_point(lp));
        return TRUE;
    case WM_RBUTTONUP:
        OnRButtonUp(static_cast<UINT>(wp), lparam_point(lp));
        return TRUE;
    case WM_MOUSEMOVE:
        OnMouseMove(static_cast<UINT>(wp), lparam_point(lp));
        return TRUE;
    case WM_MOUSEHOVER:
        OnMouseHover(static_cast<UINT>(wp), lparam_point(lp));
        return TRUE;
    case WM_MOUSELEAVE:
        OnMouseLeave();
        return TRUE;
    case WM_MOUSEWHEEL:
        return OnMouseWheel(LOWORD(wp), static_cast<short>(HIWORD(wp)), lparam_point(lp));
    case WM_KEYDOWN:
        return OnKeyDown(static_cast<UINT>(wp), LOWORD(lp), HIWORD(lp));
    case WM_CHAR:
        return OnChar(static_cast<UINT>(wp), LOWORD(lp), HIWORD(lp));
    case WM_SETFOCUS:
        OnSetFocus();
        return TRUE;
    case WM_KILLFOCUS:
        OnKillFocus();
        return TRUE;
    case WM_TIMER:
        // SetTimer widened the id through unsigned char; narrowing to char here gives back the
        // original id.
        OnTimer(static_cast<char>(wp));
        return TRUE;
    case WM_SHOWWINDOW:
        OnShowWindow(static_cast<BOOL>(wp), static_cast<UINT>(lp));
        return TRUE;
    default:
        return FALSE;
    }
}

void SWindow::OnEraseBkgnd(IRenderTarget *rt)
{
    if (!rt)
        return;
    CRect rc = m_rcWindow;
    // A skin takes precedence over both background colours. The hover colour is used only while
    // hovered and when set.
    COLORREF bg = (m_dwState & WndState_Hover) && m_style.crBgHover != CR_INVALID ? m_style.crBgHover : m_style.crBg;
    if (m_pBgSkin)
        m_pBgSkin->DrawByState(rt, &rc, m_dwState, m_style.alpha);
    else if (bg != CR_INVALID)
        rt->FillSolidRect(&rc, bg);
    const CRect &m = m_style.margin;
    // The border fills the margin bands, and each of the four bands is drawn only when it is not
    // empty. For example, a margin with only left = 2 draws just a 2-pixel left strip.
    if (m_style.crBorder != CR_INVALID && !m.IsRectNull()) {
        CRect band[4] = {CRect(rc.left, rc.top, rc.right, rc.top + m.top),
                         CRect(rc.left, rc.bottom - m.bottom, rc.right, rc.bottom),
                         CRect(rc.left, rc.top, rc.left + m.left, rc.bottom),
                         CRect(rc.right - m.right, rc.top, rc.right, rc.bottom)};
        for (const CRect &b : band)
            if (!b.IsRectEmpty())
                rt->FillSolidRect(&b, m_style.crBorder);
    }
}

// The text area is the client rectangle minus the padding, the same area children are laid out in.
void SWindow::GetTextRect(LPRECT rc) const
{
    CRect r = GetClientRect();
    r.DeflateRect(m_style.padding);
    *rc = r;
}

void SWindow::DrawText(IRenderTarget *rt, LPCWSTR text, int len, LPRECT rc, UINT format)
{
    rt->DrawText(text, len, rc, format);
}

void SWindow::OnPaint(IRenderTarget *rt)
{
    if (!rt || m_strText.empty())
        return;
    BeforePaint(rt);
    CRect r;
    GetTextRect(&r);
    DrawText(rt, m_strText.c_str(), m_strText.GetLength(), &r, m_style.textMode);
}

void SWindow::OnSize(UINT, CSize)
{
}

// Capture makes the button-up come to this window even when the pointer has left it.
void SWindow::OnLButtonDown(UINT, CPoint)
{
    if (m_bFocusable)
        SetFocus();
    SetCapture();
    ModifyState(WndState_PushDown, 0, TRUE);
}

// Capture is released first in every case. A click fires only if the press began here, the point
// is inside the window rectangle, and neither this window nor an ancestor is disabled.
void SWindow::OnLButtonUp(UINT, CPoint pt)
{
    ReleaseCapture();
    if (!(m_dwState & WndState_PushDown))
        return;
    ModifyState(0, WndState_PushDown, TRUE);
    if (m_rcWindow.PtInRect(pt) && !IsDisabled(TRUE))
        OnClick();
}

// A double click is treated as another press, so the next button-up can fire a click.
void SWindow::OnLButtonDbClick(UINT flags, CPoint pt)
{
    OnLButtonDown(flags, pt);
}

void SWindow::OnRButtonDown(UINT, CPoint)
{
}

void SWindow::OnRButtonUp(UINT, CPoint)
{
}

void SWindow::OnMouseMove(UINT, CPoint)
{
}

// A repaint is requested only when something in the style or class depends on the hover state.
void SWindow::OnMouseHover(UINT, CPoint)
{
    ModifyState(WndState_Hover, 0, NeedRedrawWhenStateChange() || m_style.crBgHover != CR_INVALID ||
                                       m_style.fontHoverSet || m_style.crText[1] != CR_INVALID);
}

void SWindow::OnMouseLeave()
{
    ModifyState(0, WndState_Hover, NeedRedrawWhenStateChange() || m_style.crBgHover != CR_INVALID ||
                                       m_style.fontHoverSet || m_style.crText[1] != CR_INVALID);
}

BOOL SWindow::OnMouseWheel(UINT, short, CPoint)
{
    return FALSE;
}

BOOL SWindow::OnKeyDown(UINT, UINT, UINT)
{
    return FALSE;
}

BOOL SWindow::OnChar(UINT, UINT, UINT)
{
    return FALSE;
}

BOOL SWindow::SetTimer(char id, UINT elapse)
{
    // Setting an id that is already running replaces its timer.
    KillTimer(id);
    auto *t = new QTimer();
    t->setInterval(static_cast<int>(elapse));
    // Using the widget as the connection's context stops the timeouts once the widget is
    // destroyed.
    QObject::connect(t, &QTimer::timeout, m_widget, [this, id] {
        KitDispatchScope scope(GetContainer());
        SSendMessage(WM_TIMER, static_cast<WPARAM>(static_cast<unsigned char>(id)));
    });
    t->start();
    m_timers[id] = t;
    return TRUE;
}

// deleteLater is used because this may run inside the timer's own timeout.
void SWindow::KillTimer(char id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    m_timers.erase(it);
}

// The caret arrives in shared coordinates and is stored widget-local. The input method is told
// only while this widget has focus.
void SWindow::SetInputMethodCaret(LPCRECT caret)
{
    if (!m_widget || !caret)
        return;
    CRect rc(*caret);
    rc.OffsetRect(-m_rcWindow.left, -m_rcWindow.top);
    m_widget->m_imeCaret = ToQRect(rc);
    if (m_widget->hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

} // namespace SOUI

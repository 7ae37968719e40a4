/*
 * Implements the kit's plain controls on top of SWindow. Each control reads its own attributes in
 * SetAttribute and passes the rest to its base class, draws through the render target in
 * OnEraseBkgnd and OnPaint, and (for the clickable ones) turns a click into a state change
 * followed by FireCommand. Check and radio boxes share BoxRect, which both places the box and
 * shifts the label. The tab control counts only its STabPage children as pages, keeps one of them
 * visible and reserves a row of titles above them. The edit keeps its text in a child QLineEdit
 * that is fitted to the client area on each resize.
 */
#include "platform/kit/controls.h"

#include "platform/kit/app.h"
#include "platform/kit/hostwnd.h"
#include "platform/kit/qt_bridge.h"
#include "platform/kit/values.h"

#include <QLineEdit>
#include <QPainter>
#include <QWidget>
#include <QWindow>

namespace SOUI {

// ---- buttons ----

SButton::SButton()
{
    m_style.textMode = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    // Focusable so that the button can receive the Space key handled in OnKeyDown.
    m_bFocusable = TRUE;
}

void SButton::OnEraseBkgnd(IRenderTarget *rt)
{
    // The kit's face is used only when the button has neither a background skin nor a background
    // colour, and never for image buttons; if the system skin is missing, the base background is
    // drawn instead.
    if (!m_pBgSkin && m_style.crBg == CR_INVALID && !IsClass(SImageButton::GetClassName())) {
        // A plain button without skin or colour gets the kit's button face.
        if (ISkinObj *face = GETSKIN(L"_skin.sys.btn.normal", 100)) {
            CRect rc = m_rcWindow;
            // DrawByState picks the face's image from the current state word;
            // NeedRedrawWhenStateChange makes hover and press repaint it.
            face->DrawByState(rt, &rc, m_dwState, m_style.alpha);
            return;
        }
    }
    SWindow::OnEraseBkgnd(rt);
}

void SButton::OnClick()
{
    FireCommand();
}

BOOL SButton::OnKeyDown(UINT vkey, UINT, UINT)
{
    // Only Space clicks a button here; a disabled button or any other key returns FALSE, reporting
    // the key as not handled.
    if (vkey != VK_SPACE || IsDisabled(TRUE))
        return FALSE;
    OnClick();
    return TRUE;
}

SImageButton::SImageButton()
{
    // Unlike SButton, an image button takes no keyboard focus.
    m_bFocusable = FALSE;
}

// ---- check and radio ----

SCheckBox::SCheckBox()
{
    m_style.textMode = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
    // Default tick skin; a "skin" attribute replaces it. When it is null, BoxRect assumes a 16x16
    // box and OnPaint draws no box.
    m_pCheckSkin = GETSKIN(L"_skin.sys.checkbox", 100);
}

// "checked" and "skin" are handled here and everything else goes to SButton. A skin name that
// finds nothing leaves m_pCheckSkin null and returns E_FAIL.
HRESULT SCheckBox::SetAttribute(const SStringW &name, const SStringW &value, BOOL loading)
{
    if (name == L"checked") {
        SetCheck(ParseBool(value));
        return S_OK;
    }
    if (name == L"skin") {
        m_pCheckSkin = GETSKIN(value, 100);
        return m_pCheckSkin ? S_OK : E_FAIL;
    }
    return SButton::SetAttribute(name, value, loading);
}

// The box sits at the left of the client area and is centred vertically: for a client height of 24
// and a 16-px box, its top is c.top + 4.
CRect SCheckBox::BoxRect() const
{
    CRect c = GetClientRect();
    SIZE s = m_pCheckSkin ? m_pCheckSkin->GetSkinSize() : SIZE{16, 16};
    int top = c.top + (c.Height() - s.cy) / 2;
    return CRect(c.left, top, c.left + s.cx, top + s.cy);
}

void SCheckBox::GetTextRect(LPRECT rc) const
{
    CRect r = GetClientRect();
    // The label starts 4 px to the right of the box.
    r.left = BoxRect().right + 4;
    *rc = r;
}

CSize SCheckBox::GetDesiredSize(int wid, int hei)
{
    // Adds the box width plus the same 4-px gap to the base width, and makes the height at least
    // the box height: a 60x18 text with a 16x16 box gives 80x18.
    CSize s = SWindow::GetDesiredSize(wid, hei);
    CRect box = BoxRect();
    s.cx += box.Width() + 4;
    s.cy = std::max<LONG>(s.cy, box.Height());
    return s;
}

void SCheckBox::OnEraseBkgnd(IRenderTarget *rt)
{
    // Skips SButton's system button face, so check and radio boxes get only the plain window
    // background.
    SWindow::OnEraseBkgnd(rt);
}

void SCheckBox::OnPaint(IRenderTarget *rt)
{
    if (m_pCheckSkin) {
        // State frame: disabled 3, pushed 2, hover 1, otherwise 0, in that order of precedence.
        // Checked adds 4, so the skin needs eight frames; for example, hovered and checked draws
        // frame 5.
        int base = (m_dwState & WndState_Disable) ? 3 : (m_dwState & WndState_PushDown) ? 2
                                                     : (m_dwState & WndState_Hover)      ? 1
                                                                                         : 0;
        CRect box = BoxRect();
        m_pCheckSkin->DrawByIndex(rt, &box, base + (IsChecked() ? 4 : 0));
    }
    // The base paint runs after the box and draws the label in the rect from GetTextRect.
    SWindow::OnPaint(rt);
}

void SCheckBox::OnClick()
{
    SetCheck(!IsChecked());
    FireCommand();
}

void SRadioBox::SetCheck(BOOL check)
{
    // Checking a radio clears WndState_Check on every other radio that has the same parent.
    // Unchecking leaves the siblings as they are.
    if (check && m_pParent)
        for (UINT i = 0; i < m_pParent->GetChildrenCount(); i++) {
            SWindow *sib = m_pParent->GetChild(i);
            if (sib != this && sib->IsClass(SRadioBox::GetClassName()))
                sib->ModifyState(0, WndState_Check, TRUE);
        }
    // The radio's own state is set only after its siblings have been cleared.
    SWindow::SetCheck(check);
}

void SRadioBox::OnPaint(IRenderTarget *rt)
{
    // A radio draws a vector circle instead of using its check skin: a blue ring (grey when
    // disabled) and, when checked, a dot inset by 27% on each side. A 16-px box gives a 15x15 ring
    // and a dot of about 6.9 px.
    CRect box = BoxRect();
    QPainter *p = rt->GetPainter();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    bool disabled = m_dwState & WndState_Disable;
    p->setPen(QPen(disabled ? QColor(0xb0, 0xb0, 0xb0) : QColor(0x1e, 0x78, 0xd5), 1));
    p->setBrush(Qt::white);
    // The half-pixel offset puts the 1-px pen on pixel centres. save and restore keep these pen
    // and brush settings away from SWindow::OnPaint.
    QRectF r(box.left + 0.5, box.top + 0.5, box.Width() - 1, box.Height() - 1);
    p->drawEllipse(r);
    if (IsChecked()) {
        p->setPen(Qt::NoPen);
        p->setBrush(disabled ? QColor(0xa0, 0xa0, 0xa0) : QColor(0x1e, 0x78, 0xd5));
        p->drawEllipse(r.adjusted(r.width() * 0.27, r.height() * 0.27, -r.width() * 0.27, -r.height() * 0.27));
    }
    p->restore();
    SWindow::OnPaint(rt);
}

void SRadioBox::OnClick()
{
    // Clicking a checked radio keeps it checked instead of toggling it, but still fires the
    // command.
    SetCheck(TRUE);
    FireCommand();
}

// ---- link ----

SLink::SLink()
{
    m_style.cursor = L"hand";
    // A link defaults to a hand cursor and blue text for the first text state.
    m_style.crText[0] = RGBA(0x1e, 0x78, 0xd5, 255);
}

HRESULT SLink::SetAttribute(const SStringW &name, const SStringW &value, BOOL loading)
{
    if (name == L"href") {
        m_strHref = value;
        return S_OK;
    }
    return SWindow::SetAttribute(name, value, loading);
}

void SLink::OnPaint(IRenderTarget *rt)
{
    // BeforePaint selects the state's font and colour. The underline is added only on hover, and
    // only when the style sets no hover font. The text is then drawn here, without calling
    // SWindow::OnPaint.
    BeforePaint(rt);
    if ((m_dwState & WndState_Hover) && !m_style.fontHoverSet) {
        QFont f = rt->GetFont();
        f.setUnderline(true);
        rt->SelectFont(f);
    }
    CRect r;
    GetTextRect(&r);
    DrawText(rt, m_strText.c_str(), m_strText.GetLength(), &r, m_style.textMode);
}

void SLink::OnClick()
{
    // The href, when present, is opened through ShellExecuteW before the command event fires. An
    // empty href only fires the event.
    if (!m_strHref.empty())
        ShellExecuteW(GetHostHwnd(), L"open", m_strHref.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    FireCommand();
}

// ---- pictures ----

HRESULT SImageWnd::SetAttribute(const SStringW &name, const SStringW &value, BOOL loading)
{
    if (name == L"src") {
        // The image is replaced even when loading fails. The control is invalidated only after the
        // layout has been loaded, and a null image returns E_FAIL.
        m_image = LoadImageResource(value);
        if (!loading)
            Invalidate();
        return m_image.isNull() ? E_FAIL : S_OK;
    }
    return SWindow::SetAttribute(name, value, loading);
}

CSize SImageWnd::GetDesiredSize(int wid, int hei)
{
    // A loaded image's own pixel size becomes the desired size; without an image, the base sizing
    // applies.
    if (!m_image.isNull())
        return CSize(m_image.width(), m_image.height());
    return SWindow::GetDesiredSize(wid, hei);
}

void SImageWnd::SetImage(const QImage &image)
{
    m_image = image;
    Invalidate();
}

void SImageWnd::OnPaint(IRenderTarget *rt)
{
    if (!m_image.isNull()) {
        CRect c = GetClientRect();
        // The whole image is drawn into the client rect with the style's alpha, before the base
        // paint.
        rt->DrawImage(m_image, &c, nullptr, m_style.alpha);
    }
    SWindow::OnPaint(rt);
}

HRESULT SIconWnd::SetAttribute(const SStringW &name, const SStringW &value, BOOL loading)
{
    if (name == L"src") {
        // For icons, "src" goes through LoadIconResource instead; a null result returns E_FAIL.
        m_image = LoadIconResource(value);
        return m_image.isNull() ? E_FAIL : S_OK;
    }
    return SImageWnd::SetAttribute(name, value, loading);
}

// ---- caption ----

void SCaption::OnLButtonDown(UINT, CPoint)
{
    // startSystemMove hands the drag to the window system; without a QWindow handle, nothing
    // happens.
    QWidget *top = GetWidget()->window();
    if (top && top->windowHandle())
        top->windowHandle()->startSystemMove();
}

void SCaption::OnLButtonDbClick(UINT, CPoint)
{
    SHostWnd *host = GetContainer();
    // A double click does nothing without a host, or on a host that is not resizable. Otherwise it
    // sends restore or maximise, depending on the top widget's current state.
    if (!host || !host->IsResizable())
        return;
    QWidget *top = host->GetWidget();
    host->SendMessage(WM_SYSCOMMAND, top->isMaximized() ? SC_RESTORE : SC_MAXIMIZE);
}

// ---- progress ----

HRESULT SProgress::SetAttribute(const SStringW &name, const SStringW &value, BOOL loading)
{
    int v;
    // "min", "max" and "value" must parse as integers or return E_FAIL. Setting one bound passes
    // the current value of the other bound to SetRange.
    if (name == L"min" || name == L"max" || name == L"value") {
        if (!ParseInt(value, v))
            return E_FAIL;
        if (name == L"min")
            SetRange(v, m_nMax);
        else if (name == L"max")
            SetRange(m_nMin, v);
        else
            SetValue(v);
        return S_OK;
    }
    if (name == L"showPercent") {
        m_bShowPercent = ParseBool(value);
        return S_OK;
    }
    if (name == L"vertical") {
        m_bVertical = ParseBool(value);
        return S_OK;
    }
    // Both skin attributes are looked up by name; an unknown name stores null and returns E_FAIL.
    if (name == L"bkgndSkin" || name == L"posSkin") {
        ISkinObj *s = GETSKIN(value, 100);
        (name == L"bkgndSkin" ? m_pBkSkin : m_pPosSkin) = s;
        return s ? S_OK : E_FAIL;
    }
    return SWindow::SetAttribute(name, value, loading);
}

BOOL SProgress::SetValue(int value)
{
    // std::max keeps the upper bound from falling below min, as std::clamp requires. With a range
    // of 0..100, 150 becomes 100. The control repaints only on a change, and the call always
    // returns TRUE.
    int v = std::clamp(value, m_nMin, std::max(m_nMin, m_nMax));
    if (v != m_nValue) {
        m_nValue = v;
        Invalidate();
    }
    return TRUE;
}

void SProgress::SetRange(int min, int max)
{
    m_nMin = min;
    // A max below min is raised to min: SetRange(50, 10) gives 50..50 and pulls the value to 50.
    m_nMax = std::max(min, max);
    m_nValue = std::clamp(m_nValue, m_nMin, m_nMax);
    Invalidate();
}

void SProgress::GetRange(int *min, int *max) const
{
    if (min)
        *min = m_nMin;
    if (max)
        *max = m_nMax;
}

void SProgress::OnEraseBkgnd(IRenderTarget *rt)
{
    CRect c = GetClientRect();
    // Background order: frame 0 of bkgndSkin; else the base background when a style colour or
    // background skin exists; else a light grey fill.
    if (m_pBkSkin)
        m_pBkSkin->DrawByIndex(rt, &c, 0);
    else if (m_style.crBg != CR_INVALID || m_pBgSkin)
        SWindow::OnEraseBkgnd(rt);
    else
        rt->FillSolidRect(&c, RGBA(0xe6, 0xe6, 0xe6, 255));
}

void SProgress::OnPaint(IRenderTarget *rt)
{
    CRect c = GetClientRect();
    // The bar length is proportional to the value: width 200, range 0..100 and value 25 give 50
    // px. The 64-bit product keeps width times offset from overflowing. A vertical bar grows up
    // from the bottom, and a zero span gives an empty bar.
    int span = m_nMax - m_nMin;
    CRect pos = c;
    if (span > 0) {
        if (m_bVertical)
            pos.top = pos.bottom - static_cast<int>(static_cast<long long>(c.Height()) * (m_nValue - m_nMin) / span);
        else
            pos.right = pos.left + static_cast<int>(static_cast<long long>(c.Width()) * (m_nValue - m_nMin) / span);
    } else {
        pos.right = pos.left;
    }
    if (!pos.IsRectEmpty()) {
        if (m_pPosSkin)
            m_pPosSkin->DrawByIndex(rt, &pos, 0);
        else
            rt->FillSolidRect(&pos, RGBA(0x1e, 0x78, 0xd5, 255));
    }
    if (m_bShowPercent) {
        BeforePaint(rt);
        SStringW t;
        // The percentage is truncated to an integer: value 33 in 0..200 shows 16%. A zero span
        // shows 0%.
        t.Format(L"%d%%", span > 0 ? (m_nValue - m_nMin) * 100 / span : 0);
        rt->DrawText(t.c_str(), t.GetLength(), &c, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

// ---- tabs ----

HRESULT STabPage::SetAttribute(const SStringW &name, const SStringW &value, BOOL loading)
{
    if (name == L"title") {
        m_strTitle = value;
        return S_OK;
    }
    return SWindow::SetAttribute(name, value, loading);
}

HRESULT STabCtrl::SetAttribute(const SStringW &name, const SStringW &value, BOOL loading)
{
    int v;
    // While loading, the index is only stored, because the pages do not exist yet; CreateChildren
    // checks it afterwards. Later, SetCurSel may reject the index, yet the call still returns
    // S_OK.
    if (name == L"curSel") {
        if (!ParseInt(value, v))
            return E_FAIL;
        if (loading)
            m_nCurSel = v;
        else
            SetCurSel(v);
        return S_OK;
    }
    if (name == L"tabHeight" || name == L"tabWidth") {
        // Negative sizes are rejected. After loading, a change relayouts the control, because the
        // title row moves the pages' rect.
        if (!ParseInt(value, v) || v < 0)
            return E_FAIL;
        (name == L"tabHeight" ? m_nTabHeight : m_nTabWidth) = v;
        if (!loading)
            RequestRelayout();
        return S_OK;
    }
    if (name == L"tabSkin") {
        m_pTabSkin = GETSKIN(value, 100);
        return m_pTabSkin ? S_OK : E_FAIL;
    }
    // These attributes are accepted but have no effect; they return S_FALSE.
    if (name == L"animateSteps" || name == L"tabAlign" || name == L"animateType")
        return S_FALSE;
    return SWindow::SetAttribute(name, value, loading);
}

BOOL STabCtrl::CreateChildren(pugi::xml_node node)
{
    // Once the pages exist, a selection out of range falls back to the first page, or to -1 when
    // there are none. Only the selected page is left visible.
    if (!SWindow::CreateChildren(node))
        return FALSE;
    int count = GetItemCount();
    if (m_nCurSel < 0 || m_nCurSel >= count)
        m_nCurSel = count > 0 ? 0 : -1;
    for (int i = 0; i < count; i++)
        GetItem(i)->SetVisible(i == m_nCurSel);
    return TRUE;
}

CRect STabCtrl::GetChildrenLayoutRect() const
{
    CRect r = SWindow::GetChildrenLayoutRect();
    // Pages are laid out below the title row; the top is clamped so that it never passes the
    // bottom.
    r.top = std::min(r.bottom, r.top + m_nTabHeight);
    return r;
}

int STabCtrl::GetItemCount() const
{
    int n = 0;
    // Only STabPage children count as pages, so other children are skipped by every page index.
    for (SWindow *c : m_children)
        if (c->IsClass(STabPage::GetClassName()))
            n++;
    return n;
}

STabPage *STabCtrl::GetItem(int index) const
{
    int n = 0;
    // n counts the pages seen so far; a negative or too large index returns nullptr.
    for (SWindow *c : m_children)
        if (c->IsClass(STabPage::GetClassName()) && n++ == index)
            return static_cast<STabPage *>(c);
    return nullptr;
}

int STabCtrl::GetPageIndex(LPCWSTR nameOrTitle, BOOL byTitle) const
{
    for (int i = 0; i < GetItemCount(); i++) {
        STabPage *p = GetItem(i);
        // A null name compares as the empty string. Each GetItem call walks the children again.
        if ((byTitle ? p->GetTitle() : p->GetName()) == (nameOrTitle ? nameOrTitle : L""))
            return i;
    }
    return -1;
}

BOOL STabCtrl::SetCurSel(int index)
{
    // An index with no page fails before anything changes. Selecting the current page returns TRUE
    // without an event.
    STabPage *page = GetItem(index);
    if (!page)
        return FALSE;
    int old = m_nCurSel;
    if (old == index)
        return TRUE;
    // The previous page is hidden only if it exists; it may not, for example when old is -1.
    if (STabPage *prev = GetItem(old))
        prev->SetVisible(FALSE);
    m_nCurSel = index;
    page->SetVisible(TRUE);
    Invalidate();
    // The event fires after the pages have been switched, so subscribers see the new page shown.
    EventTabSelChanged evt(this);
    evt.uOldSel = old;
    evt.uNewSel = index;
    FireEvent(evt);
    return TRUE;
}

BOOL STabCtrl::SetCurSel(LPCWSTR nameOrTitle, BOOL byTitle)
{
    int i = GetPageIndex(nameOrTitle, byTitle);
    // An unknown name or title gives -1 and FALSE, without calling SetCurSel.
    return i >= 0 && SetCurSel(i);
}

CRect STabCtrl::TitleRect(int index) const
{
    CRect c = SWindow::GetChildrenLayoutRect();
    // Titles are a fixed width and run left to right at the top of the base layout rect: with a
    // tab width of 100, title 2 spans 200..300 from the left edge.
    return CRect(c.left + index * m_nTabWidth, c.top, c.left + (index + 1) * m_nTabWidth, c.top + m_nTabHeight);
}

void STabCtrl::OnPaint(IRenderTarget *rt)
{
    // A title height of 0 hides the row, so no titles are drawn.
    if (m_nTabHeight <= 0)
        return;
    BeforePaint(rt);
    for (int i = 0; i < GetItemCount(); i++) {
        CRect r = TitleRect(i);
        // With a tab skin, the selected title uses frame 2 and the others frame 0. Without one,
        // only the selected title gets a white fill.
        if (m_pTabSkin)
            m_pTabSkin->DrawByIndex(rt, &r, i == m_nCurSel ? 2 : 0);
        else if (i == m_nCurSel)
            rt->FillSolidRect(&r, RGBA(0xff, 0xff, 0xff, 255));
        const SStringW &t = GetItem(i)->GetTitle();
        rt->DrawText(t.c_str(), t.GetLength(), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

void STabCtrl::OnLButtonDown(UINT flags, CPoint pt)
{
    // A click on a title selects that page and is not passed on; any other click goes to the base
    // handler.
    for (int i = 0; i < GetItemCount(); i++)
        if (m_nTabHeight > 0 && TitleRect(i).PtInRect(pt)) {
            SetCurSel(i);
            return;
        }
    SWindow::OnLButtonDown(flags, pt);
}

// ---- edit ----

SEdit::SEdit() : m_edit(new QLineEdit(GetWidget()))
{
    // The QLineEdit is a Qt child of this element's widget, so Qt deletes it with that widget. Its
    // frame is turned off so that the kit draws around it.
    m_edit->setFrame(false);
    m_bFocusable = TRUE;
}

HRESULT SEdit::SetAttribute(const SStringW &name, const SStringW &value, BOOL loading)
{
    if (name == L"readOnly") {
        m_edit->setReadOnly(ParseBool(value));
        return S_OK;
    }
    if (name == L"password") {
        m_edit->setEchoMode(ParseBool(value) ? QLineEdit::Password : QLineEdit::Normal);
        return S_OK;
    }
    if (name == L"cueText") {
        m_edit->setPlaceholderText(ToQ(value));
        return S_OK;
    }
    // The base attribute is applied first. Font and text colour are then copied onto the line
    // edit, because it paints its own text.
    HRESULT hr = SWindow::SetAttribute(name, value, loading);
    if (name == L"font")
        m_edit->setFont(GetFont());
    if (name == L"colorText") {
        QPalette pal = m_edit->palette();
        pal.setColor(QPalette::Text, ToQColor(m_style.crText[0]));
        m_edit->setPalette(pal);
    }
    return hr;
}

SStringW SEdit::GetWindowText(BOOL) const
{
    // The text lives only in the QLineEdit; the raw flag is not used.
    return FromQ(m_edit->text());
}

void SEdit::SetWindowText(LPCWSTR text)
{
    m_edit->setText(ToQ(text));
}

void SEdit::OnSize(UINT, CSize)
{
    // Keeps the line edit covering the client area after each resize.
    FitToClient(m_edit);
}

} // namespace SOUI

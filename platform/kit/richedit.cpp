/*
 * Wraps a QTextEdit, a child of the element's widget, and maps the kit's edit messages and
 * attributes onto it. Positions cross between Qt's UTF-16 units and the kit's wide characters
 * through RichEditQtPos and RichEditKitPos. RichEditInput filters the text edit's events, sending
 * Return to the element as WM_KEYDOWN and turning left-button clicks into NotifyLink calls that
 * raise EN_LINK. Every content change first sweeps embedded objects through RichEditObjects and
 * then fires EN_UPDATE. Both notifications are fired inside a KitDispatchScope for the element's
 * container.
 */
#include "platform/kit/richedit.h"

#include "platform/kit/kit_widget.h"
#include "platform/kit/qt_bridge.h"
#include "platform/kit/richedit_ole.h"
#include "platform/kit/values.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextImageFormat>
#include <QUrl>

namespace SOUI {

// Keys reach the text edit, not the element's widget: Return is shown to the element
// first (as WM_KEYDOWN), and left-button presses and releases over link text become
// EN_LINK notifications.
class RichEditInput : public QObject {
public:
    // Parented to the text edit, so it is deleted with it. Keys are watched on the edit, but mouse
    // events arrive at its viewport, so both get the filter.
    RichEditInput(SRichEdit *owner, QTextEdit *edit) : QObject(edit), m_owner(owner), m_edit(edit)
    {
        edit->installEventFilter(this);
        edit->viewport()->installEventFilter(this);
    }
    // After this every event passes through untouched; the element's destructor calls it because
    // the filter can outlive the element.
    void Detach() { m_owner = nullptr; }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (!m_owner)
            return false;
        if (watched == m_edit && e->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(e);
            if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter)
                return false;
            // The message is handled synchronously and may delete this filter; the guard shows
            // whether it still exists afterwards.
            QPointer<RichEditInput> self(this);
            {
                KitDispatchScope scope(m_owner->GetContainer());
                // Sent before the text edit sees the key; when the filter and element survive, the
                // event is not consumed, so the edit still inserts the line break.
                m_owner->SSendMessage(WM_KEYDOWN, VK_RETURN, KeyMessageLParam(k));
            }
            // The element may have gone meanwhile; then the key goes no further.
            return !self || !m_owner;
        }
        if (watched == m_edit->viewport() &&
            (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease)) {
            auto *m = static_cast<QMouseEvent *>(e);
            if (m->button() != Qt::LeftButton)
                return false;
            QPoint vp = m->position().toPoint();
            // Adds the scroll offsets to get document coordinates: viewport point (10, 5) with
            // vertical scroll 200 becomes (10, 205).
            QPointF doc(vp.x() + m_edit->horizontalScrollBar()->value(), vp.y() + m_edit->verticalScrollBar()->value());
            int pos = CharAt(doc);
            // Any character under the point is passed on, since NotifyLink decides whether it is a
            // link; the click itself still reaches the edit.
            if (pos >= 0)
                m_owner->NotifyLink(e->type() == QEvent::MouseButtonPress ? WM_LBUTTONDOWN : WM_LBUTTONUP, pos, vp);
        }
        return false;
    }

private:
    // The character under a document point, or -1 (the hit test answers the nearest
    // cursor position, which is the character's end in its right half).
    int CharAt(const QPointF &doc) const
    {
        QTextDocument *d = m_edit->document();
        // ExactHit answers -1 when the point is not over text.
        int p = d->documentLayout()->hitTest(doc, Qt::ExactHit);
        if (p < 0)
            return -1;
        QTextBlock b = d->findBlock(p);
        QTextLayout *layout = b.layout();
        int rel = p - b.position();
        QTextLine line = layout ? layout->lineForTextPosition(rel) : QTextLine();
        // A point left of the cursor x at p lies in the previous character. A click on the right
        // half of character 3 hits position 4, whose x is that character's right edge, so p
        // becomes 3; a click on its left half hits 3 and stays.
        if (line.isValid() && doc.x() < line.cursorToX(rel) + layout->position().x())
            p--;
        return p;
    }

    SRichEdit *m_owner;
    QTextEdit *m_edit;
};

void SRichEdit::NotifyLink(UINT msg, int qtPos, const QPoint &viewportPos)
{
    // Without ENM_LINK in the mask no EN_LINK is raised at all.
    if (!(m_eventMask & ENM_LINK))
        return;
    QTextDocument *doc = m_edit->document();
    auto isLink = [doc](int pos) {
        QTextCursor c(doc);
        // A cursor takes the format of the character before it, hence pos + 1.
        c.setPosition(pos + 1); // the format of the character at pos
        return c.charFormat().isAnchor();
    };
    // characterCount includes the final paragraph separator, so positions from last onwards are
    // not text characters.
    int last = doc->characterCount() - 1;
    if (qtPos < 0 || qtPos >= last || !isLink(qtPos))
        return;
    // Grows [start, end) over neighbouring anchor characters in both directions; any anchor
    // counts, so touching links merge into one range.
    int start = qtPos, end = qtPos + 1;
    while (start > 0 && isLink(start - 1))
        start--;
    while (end < last && isLink(end))
        end++;
    QString text = m_edit->toPlainText();
    ENLINK link{};
    link.msg = msg;
    link.wParam = msg == WM_LBUTTONDOWN ? MK_LBUTTON : 0;
    // The mouse point is reported in host window client coordinates, the kit's coordinates.
    QPoint host = m_edit->viewport()->mapTo(m_edit->window(), viewportPos);
    link.lParam = MAKELPARAM(host.x(), host.y());
    link.chrg.cpMin = RichEditKitPos(text, start);
    link.chrg.cpMax = RichEditKitPos(text, end);
    KitDispatchScope scope(GetContainer());
    EventRENotify evt(this);
    evt.iNotify = EN_LINK;
    evt.pv = &link;
    FireEvent(evt);
}

SRichEdit::SRichEdit() : m_edit(new QTextEdit(GetWidget()))
{
    m_bFocusable = TRUE;
    m_edit->setFrameShape(QFrame::NoFrame);
    m_edit->setAcceptRichText(false);
    m_objects = std::make_unique<RichEditObjects>(this, m_edit);
    m_input = new RichEditInput(this, m_edit);
    // The context object is the text edit, so the connection ends with it; the destructor also
    // disconnects it because the lambda captures this. Sweep runs first, so subscribers see
    // objects whose characters were removed already released. EN_UPDATE always fires, but bubbles
    // up only with ENM_UPDATE in the mask.
    QObject::connect(m_edit->document(), &QTextDocument::contentsChanged, m_edit, [this] {
        KitDispatchScope scope(GetContainer());
        m_objects->Sweep();
        EventRENotify evt(this);
        evt.iNotify = EN_UPDATE;
        evt.bubbleUp = (m_eventMask & ENM_UPDATE) != 0;
        FireEvent(evt);
    });
}

// OnDestroy also calls Shutdown, so when both run the objects see it twice.
SRichEdit::~SRichEdit()
{
    // The text edit may outlive the element by a moment (deleted later).
    QObject::disconnect(m_edit->document(), nullptr, m_edit, nullptr);
    static_cast<RichEditInput *>(m_input)->Detach();
    m_objects->Shutdown();
}

void SRichEdit::OnDestroy()
{
    m_objects->Shutdown();
}

// Converts rc from host window coordinates to the viewport's by subtracting the viewport's origin
// in the window: with the viewport at (20, 40), a rect at (25, 50) repaints from (5, 10). A null
// rect repaints the whole viewport.
void SRichEdit::InvalidateRect(LPCRECT rc)
{
    if (rc) {
        QWidget *vp = m_edit->viewport();
        QPoint origin = vp->mapTo(vp->window(), QPoint(0, 0));
        vp->update(ToQRect(*rc).translated(-origin));
    } else {
        m_edit->viewport()->update();
    }
    SWindow::InvalidateRect(rc);
}

HRESULT SRichEdit::SetAttribute(const SStringW &name, const SStringW &value, BOOL loading)
{
    if (name == L"readOnly") {
        SetReadOnly(ParseBool(value));
        return S_OK;
    }
    if (name == L"wordWrap") {
        m_edit->setLineWrapMode(ParseBool(value) ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
        return S_OK;
    }
    if (name == L"hscrollBar" || name == L"vscrollBar") {
        Qt::ScrollBarPolicy p = ParseBool(value) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
        if (name == L"hscrollBar")
            m_edit->setHorizontalScrollBarPolicy(p);
        else
            m_edit->setVerticalScrollBarPolicy(p);
        return S_OK;
    }
    // Accepted but ignored: S_FALSE, and SWindow never sees them.
    if (name == L"multiLines" || name == L"autoVscroll" || name == L"wantReturn" || name == L"enableDragdrop" ||
        name == L"sbSkin" || name == L"autoHscroll")
        return S_FALSE;
    // font, colorText and align are stored by SWindow first and then copied from the element's
    // state into the text edit; any align other than center or right means left.
    HRESULT hr = SWindow::SetAttribute(name, value, loading);
    if (name == L"font")
        m_edit->setFont(GetFont());
    if (name == L"colorText") {
        QPalette pal = m_edit->palette();
        pal.setColor(QPalette::Text, ToQColor(m_style.crText[0]));
        m_edit->setPalette(pal);
    }
    if (name == L"align") {
        Qt::Alignment a = value == L"center" ? Qt::AlignHCenter : value == L"right" ? Qt::AlignRight : Qt::AlignLeft;
        QTextOption o = m_edit->document()->defaultTextOption();
        o.setAlignment(a);
        m_edit->document()->setDefaultTextOption(o);
    }
    return hr;
}

SStringW SRichEdit::GetWindowText(BOOL) const
{
    return FromQ(m_edit->toPlainText());
}

void SRichEdit::SetWindowText(LPCWSTR text)
{
    m_edit->setPlainText(ToQ(text));
}

int SRichEdit::GetWindowTextLength() const
{
    // Counts wide characters, so a character outside the Basic Multilingual Plane counts once
    // where wchar_t is 32 bits and twice where it is 16.
    return static_cast<int>(m_edit->toPlainText().toStdWString().size());
}

// Qt counts UTF-16 units; the kit counts characters of its wide strings.
int RichEditQtPos(const QString &text, int pos)
{
    // A negative or too large position clamps to the end, which is how -1 selects to the end. With
    // 32-bit wchar_t and text "a😀b", kit position 2 becomes 3 UTF-16 units.
    std::wstring w = text.toStdWString();
    if (pos < 0 || static_cast<size_t>(pos) > w.size())
        pos = static_cast<int>(w.size());
    return QString::fromWCharArray(w.data(), pos).size();
}

int RichEditKitPos(const QString &text, int pos)
{
    // The reverse: the first pos UTF-16 units measured in wide characters, so Qt position 3 in
    // "a😀b" becomes 2.
    return static_cast<int>(text.left(pos).toStdWString().size());
}

void SRichEdit::SetSel(int start, int end)
{
    QString t = m_edit->toPlainText();
    QTextCursor c = m_edit->textCursor();
    int anchor = RichEditQtPos(t, start), pos = RichEditQtPos(t, end);
    // Setting the same selection again keeps the format set for what is inserted there.
    if (c.anchor() == anchor && c.position() == pos)
        return;
    // start becomes the anchor and the cursor moves to end, so end may lie before start.
    c.setPosition(anchor);
    c.setPosition(pos, QTextCursor::KeepAnchor);
    m_edit->setTextCursor(c);
}

void SRichEdit::GetSel(int *start, int *end) const
{
    QString t = m_edit->toPlainText();
    QTextCursor c = m_edit->textCursor();
    if (start)
        *start = RichEditKitPos(t, c.selectionStart());
    if (end)
        *end = RichEditKitPos(t, c.selectionEnd());
}

void SRichEdit::ReplaceSel(LPCWSTR text, BOOL)
{
    QTextCursor c = m_edit->textCursor();
    // A line break is one character here, as in the text it reads back.
    c.insertText(ToQ(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    m_edit->setTextCursor(c);
}

void SRichEdit::SetReadOnly(BOOL readOnly)
{
    m_edit->setReadOnly(readOnly);
}

BOOL SRichEdit::GetReadOnly() const
{
    return m_edit->isReadOnly();
}

BOOL SRichEdit::InsertImage(const QImage &image)
{
    if (image.isNull())
        return FALSE;
    QString name = QStringLiteral("kit-image-%1").arg(++m_imageSerial);
    m_edit->document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat f;
    f.setName(name);
    f.setWidth(image.width());
    f.setHeight(image.height());
    QTextCursor c = m_edit->textCursor();
    c.insertImage(f);
    m_edit->setTextCursor(c);
    return TRUE;
}

BOOL SRichEdit::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT &result)
{
    switch (msg) {
    case EM_SETREADONLY:
        SetReadOnly(wp != 0);
        result = TRUE;
        return TRUE;
    case EM_SETSEL:
        SetSel(static_cast<int>(wp), static_cast<int>(lp));
        result = 0;
        return TRUE;
    case EM_GETSEL: {
        int s, e;
        GetSel(&s, &e);
        // Non-zero wParam and lParam are taken as DWORD pointers to receive the start and end.
        if (wp)
            *reinterpret_cast<DWORD *>(wp) = static_cast<DWORD>(s);
        if (lp)
            *reinterpret_cast<DWORD *>(lp) = static_cast<DWORD>(e);
        // Packs both into 16-bit halves, so positions above 65535 do not survive in the result.
        result = MAKELPARAM(s, e);
        return TRUE;
    }
    case EM_REPLACESEL:
        ReplaceSel(reinterpret_cast<LPCWSTR>(lp), static_cast<BOOL>(wp));
        result = 0;
        return TRUE;
    case WM_GETTEXTLENGTH:
        result = GetWindowTextLength();
        return TRUE;
    case EM_GETEVENTMASK:
        result = static_cast<LRESULT>(m_eventMask);
        return TRUE;
    case EM_SETEVENTMASK:
        // Answers the previous mask before storing the new one.
        result = static_cast<LRESULT>(m_eventMask);
        m_eventMask = static_cast<DWORD>(lp);
        return TRUE;
    case EM_GETOLEINTERFACE:
        result = SUCCEEDED(m_objects->GetOleInterface(reinterpret_cast<IRichEditOle **>(lp)));
        return TRUE;
    case EM_SETOLECALLBACK:
        m_objects->SetCallback(reinterpret_cast<IRichEditOleCallback *>(lp));
        result = TRUE;
        return TRUE;
    case EM_GETCHARFORMAT:
        GetCharFormat(static_cast<DWORD>(wp), reinterpret_cast<CHARFORMAT2W *>(lp));
        // Answers the mask GetCharFormat filled in, or 0 without a structure.
        result = lp ? static_cast<LRESULT>(reinterpret_cast<CHARFORMAT2W *>(lp)->dwMask) : 0;
        return TRUE;
    case EM_SETCHARFORMAT:
        result = SetCharFormat(static_cast<DWORD>(wp), reinterpret_cast<const CHARFORMAT2W *>(lp));
        return TRUE;
    case EM_GETTEXTRANGE: {
        auto *tr = reinterpret_cast<TEXTRANGEW *>(lp);
        result = 0;
        if (tr && tr->lpstrText) {
            SStringW t = GetTextRange(tr->chrg.cpMin, tr->chrg.cpMax);
            std::copy(t.begin(), t.end(), tr->lpstrText);
            tr->lpstrText[t.size()] = L'\0';
            result = static_cast<LRESULT>(t.size());
        }
        return TRUE;
    }
    case WM_VSCROLL:
        // Only SB_BOTTOM and SB_TOP move the scroll bar; other codes are answered with nothing
        // done.
        if (LOWORD(wp) == SB_BOTTOM)
            m_edit->verticalScrollBar()->setValue(m_edit->verticalScrollBar()->maximum());
        else if (LOWORD(wp) == SB_TOP)
            m_edit->verticalScrollBar()->setValue(0);
        result = 0;
        return TRUE;
    default:
        return SWindow::ProcessSwndMessage(msg, wp, lp, result);
    }
}

void SRichEdit::OnSize(UINT, CSize)
{
    FitToClient(m_edit);
}

} // namespace SOUI

/*
 * Implements one view: loadURL and follow change the address and read the page into m_doc at once,
 * while loads, resizes and scrolling only set m_dirty. tick does the deferred work: it lays the
 * page out to the view's width, scrolls to any pending anchor, clamps the scroll, draws a new
 * frame and tells the handler the box that changed against the previous frame. pixels exposes that
 * last frame. A press and a release are matched through m_pressedAnchor, and the wheel and keys
 * all scroll through scrollTo.
 */
#include "platform/wke_engine/web_view.h"

#include "platform/wke_engine/engine_log.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <utility>
#include <cmath>

namespace {

// The keys that scroll (the host's virtual-key codes).
enum : unsigned {
    KEY_SPACE = 0x20,
    KEY_PAGE_UP = 0x21,
    KEY_PAGE_DOWN = 0x22,
    KEY_END = 0x23,
    KEY_HOME = 0x24,
    KEY_UP = 0x26,
    KEY_DOWN = 0x28,
};

const int kWheelNotch = 120; // one notch of the wheel
const int kLinesPerNotch = 3;

// The bounding box of the pixels that differ; all of next when the sizes differ.
QRect changed_area(const QImage &prev, const QImage &next)
{
    // Covers the first frame too, when prev is still null.
    if (prev.size() != next.size())
        return next.rect();
    int top = -1, bottom = -1, left = next.width(), right = -1;
    for (int y = 0; y < next.height(); y++) {
        // Rows are read as 32-bit pixels, which holds for the ARGB32 format tick draws in.
        auto *a = reinterpret_cast<const uint32_t *>(prev.constScanLine(y));
        auto *b = reinterpret_cast<const uint32_t *>(next.constScanLine(y));
        if (std::equal(a, a + next.width(), b))
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        int x0 = 0;
        // The row is known to differ, so both scans stop within it.
        while (a[x0] == b[x0])
            x0++;
        int x1 = next.width() - 1;
        while (a[x1] == b[x1])
            x1--;
        left = std::min(left, x0);
        right = std::max(right, x1);
    }
    // Two corner points make an inclusive box: a single changed pixel at (3, 5) gives a 1 by 1
    // rectangle. An empty rectangle means nothing changed.
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

WebView::WebView()
{
    m_doc.setUndoRedoEnabled(false);
}

void WebView::setBufHandler(IWkeBufHandler *handler)
{
    m_handler = handler;
}

void WebView::loadURL(const wchar_t *url)
{
    const QString text = url ? QString::fromWCharArray(url) : QString();
    // A null or blank address shows an empty page with no address.
    if (text.trimmed().isEmpty()) {
        m_address = QUrl();
        m_pendingAnchor.clear();
        m_doc.showBlank();
        m_scroll = 0;
        m_dirty = true;
        return;
    }
    // An address without a scheme names a file of the working folder.
    const QUrl here = QUrl::fromLocalFile(QDir::currentPath() + QLatin1Char('/'));
    load(here.resolved(QUrl(text)));
}

void WebView::load(const QUrl &address)
{
    m_address = address;
    // Kept until tick, because an anchor's position is known only after layout at the view's
    // width.
    m_pendingAnchor = address.fragment(QUrl::FullyDecoded);
    m_scroll = 0;
    m_dirty = true;
    m_pressedAnchor.clear();
    // The fragment is dropped before checking and reading, so both see the page itself.
    const QUrl page = address.adjusted(QUrl::RemoveFragment);
    if (!is_local_url(page)) {
        qCWarning(wkeLog).noquote() << "refused a page that is not local:" << page.toDisplayString();
        m_doc.showBlank();
        return;
    }
    LocalResource content;
    switch (read_local(page, &content)) {
    case LocalRead::Ok:
        break;
    case LocalRead::TooLarge:
        qCWarning(wkeLog).noquote() << QStringLiteral("page too large to show (%1 bytes):").arg(content.size)
                                    << shown_address(page);
        m_doc.showTooLarge(page, content.size);
        return;
    case LocalRead::Missing:
        qCWarning(wkeLog).noquote() << "no page at" << shown_address(page);
        m_doc.showBlank();
        return;
    }
    // Unsupported content leaves the empty page that show started with.
    if (!m_doc.show(page, content))
        qCWarning(wkeLog).noquote() << "cannot show" << content.mimeType << "content:" << shown_address(page);
}

void WebView::follow(const QString &href)
{
    const QUrl target = m_address.resolved(QUrl(href));
    if (!is_local_url(target)) {
        // Nothing leaves the machine and nothing is handed to another program.
        qCWarning(wkeLog).noquote() << "refused a link that is not local:" << target.toDisplayString();
        return;
    }
    // Only a change of fragment within the same page avoids a reload; a link to the same page
    // without a fragment reloads it.
    if (target.matches(m_address, QUrl::RemoveFragment) && target.hasFragment()) {
        // Within the page: only the position changes.
        m_pendingAnchor = target.fragment(QUrl::FullyDecoded);
        m_address = target;
        m_dirty = true;
        return;
    }
    load(target);
}

void WebView::resize(int width, int height)
{
    width = std::max(0, width);
    height = std::max(0, height);
    if (width == m_width && height == m_height)
        return;
    m_width = width;
    m_height = height;
    m_dirty = true;
}

void WebView::tick()
{
    // No redraw unless a load, resize or scroll set m_dirty.
    if (!m_dirty)
        return;
    m_dirty = false;
    if (m_width <= 0 || m_height <= 0) {
        m_frame = QImage();
        return;
    }
    // Relaid out only when the width changed.
    if (m_doc.textWidth() != m_width)
        m_doc.setTextWidth(m_width);
    if (!m_pendingAnchor.isEmpty()) {
        const int top = m_doc.anchorTop(m_pendingAnchor);
        if (top >= 0)
            m_scroll = top;
        // Cleared even when the anchor is not found, so it applies at most once.
        m_pendingAnchor.clear();
    }
    const int pageHeight = static_cast<int>(std::ceil(m_doc.size().height()));
    // Keeps the page's last row at or above the view's bottom; a page shorter than the view
    // scrolls to 0.
    m_scroll = std::clamp(m_scroll, 0, std::max(0, pageHeight - m_height));

    QImage next(m_width, m_height, QImage::Format_ARGB32_Premultiplied);
    // The allocation can fail for a very large view; the view then has no pixels.
    if (next.isNull()) {
        m_frame = QImage();
        return;
    }
    // A page without a background of its own is drawn on white, in black.
    next.fill(Qt::white);
    {
        QPainter painter(&next);
        // The shift and the clip draw only the visible band, in view coordinates.
        painter.translate(0, -m_scroll);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, m_scroll, m_width, m_height);
        context.palette.setColor(QPalette::Text, Qt::black);
        m_doc.documentLayout()->draw(&painter, context);
    }
    const QRect changed = changed_area(m_frame, next);
    m_frame = std::move(next);
    // The handler hears only of pixels that actually changed against the previous frame.
    if (!changed.isEmpty() && m_handler)
        m_handler->onBufUpdated(wke_rect_t{changed.x(), changed.y(), changed.width(), changed.height()});
}

const uint32_t *WebView::pixels(int *width, int *height)
{
    if (m_frame.isNull()) {
        *width = *height = 0;
        return nullptr;
    }
    *width = m_frame.width();
    *height = m_frame.height();
    // 32-bit rows are never padded: each holds exactly width values.
    return reinterpret_cast<const uint32_t *>(m_frame.constBits());
}

QString WebView::anchorAt(int x, int y) const
{
    if (m_width <= 0)
        return QString();
    // The view's y becomes a page position by adding the scroll.
    return m_doc.documentLayout()->anchorAt(QPointF(x, y + m_scroll));
}

bool WebView::mouseEvent(unsigned msg, int x, int y, unsigned)
{
    switch (msg) {
    case WKE_MSG_LBUTTONDOWN:
    case WKE_MSG_LBUTTONDBLCLK:
        // A double click is treated as a press.
        m_pressedAnchor = anchorAt(x, y);
        return true;
    case WKE_MSG_LBUTTONUP: {
        // A click: pressed and released on the same link.
        const QString pressed = std::exchange(m_pressedAnchor, QString());
        // A link is followed only when the release lands on the same link as the press.
        if (!pressed.isEmpty() && pressed == anchorAt(x, y))
            follow(pressed);
        return true;
    }
    case WKE_MSG_MOUSEMOVE:
        return true;
    default:
        // Right and middle buttons are not handled.
        return false; // no menus and no middle-button scrolling
    }
}

int WebView::lineStep() const
{
    return QFontMetrics(m_doc.defaultFont()).lineSpacing();
}

bool WebView::scrollTo(int y)
{
    const int pageHeight = static_cast<int>(std::ceil(m_doc.size().height()));
    y = std::clamp(y, 0, std::max(0, pageHeight - m_height));
    if (y == m_scroll)
        return false;
    m_scroll = y;
    m_dirty = true;
    return true;
}

bool WebView::mouseWheel(int, int, int delta, unsigned)
{
    // With a 16-pixel line spacing, one notch (delta 120) gives 120 × 3 × 16 / 120 = 48 pixels; a
    // positive delta scrolls up.
    const long step = static_cast<long>(delta) * kLinesPerNotch * lineStep() / kWheelNotch;
    // Bounded in long before narrowing to int; scrollTo then clamps to the page.
    return scrollTo(static_cast<int>(std::clamp<long>(m_scroll - step, 0, 1L << 30)));
}

bool WebView::keyDown(unsigned virtualKey, unsigned, bool)
{
    // A page step is the view height less one line, but at least one line: height 400 with
    // 16-pixel lines gives 384.
    const int page = std::max(lineStep(), m_height - lineStep());
    switch (virtualKey) {
    case KEY_UP:
        scrollTo(m_scroll - lineStep());
        return true;
    case KEY_DOWN:
        scrollTo(m_scroll + lineStep());
        return true;
    case KEY_PAGE_UP:
        scrollTo(m_scroll - page);
        return true;
    case KEY_PAGE_DOWN:
    case KEY_SPACE:
        scrollTo(m_scroll + page);
        return true;
    case KEY_HOME:
        scrollTo(0);
        return true;
    case KEY_END:
        // Clamped by scrollTo to the bottom of the page.
        scrollTo(1 << 30);
        return true;
    default:
        return false;
    }
}

bool WebView::keyUp(unsigned, unsigned, bool)
{
    return false;
}

bool WebView::keyPress(unsigned, unsigned, bool)
{
    return false; // nothing on a page takes text
}

void WebView::focus() {}

void WebView::unfocus()
{
    // Drops any press, so a release after focus returns doesn't follow a link.
    m_pressedAnchor.clear();
}

wke_rect_t WebView::getCaret()
{
    return wke_rect_t{0, 0, 0, 0};
}

/*
 * Drawing for the kit on a QPainter. An IRenderTarget either borrows a painter or owns an
 * offscreen premultiplied ARGB image with a painter of its own. Pen and text colour are kept as
 * fields and applied inside save/restore pairs, so most draw calls leave the painter as they found
 * it; the font, by contrast, is set on the painter itself. Clips form a stack of saved painter
 * clip states that PushClipRect and PopClip keep balanced, and the destructor unwinds any left
 * over. An HICON points to a KitIcon holding a QImage.
 */
#include "platform/kit/render.h"

#include "platform/kit/qt_bridge.h"

#include <QFontMetrics>
#include <QPainter>

struct KitIcon {
    QImage image;
};

namespace SOUI {

QImage IconImage(HICON icon)
{
    return icon ? icon->image : QImage();
}

HICON CreateIconFromImage(const QImage &image)
{
    // A null image gives a null icon. Other icons are heap objects that DestroyIcon deletes.
    return image.isNull() ? nullptr : new KitIcon{image};
}

IRenderTarget::IRenderTarget(QPainter *painter) : m_painter(painter), m_ownsPainter(false)
{
}

// Sizes are raised to at least 1 so the QImage is never null, and it is cleared to transparent
// before any drawing.
IRenderTarget::IRenderTarget(int width, int height)
    : m_image(std::make_unique<QImage>(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied)),
      m_ownsPainter(true)
{
    m_image->fill(Qt::transparent);
    m_painter = new QPainter(m_image.get());
}

// Clips still pushed are popped first. A borrowed painter is neither ended nor deleted.
IRenderTarget::~IRenderTarget()
{
    while (m_clipDepth > 0)
        PopClip();
    if (m_ownsPainter) {
        m_painter->end();
        delete m_painter;
    }
}

COLORREF IRenderTarget::SetTextColor(COLORREF color)
{
    COLORREF old = m_textColor;
    m_textColor = color;
    return old;
}

QFont IRenderTarget::SelectFont(const QFont &font)
{
    QFont old = m_painter->font();
    m_painter->setFont(font);
    return old;
}

QFont IRenderTarget::GetFont() const
{
    return m_painter->font();
}

void IRenderTarget::SetPen(COLORREF color, int width, int style)
{
    m_penColor = color;
    // Widths below 1 become 1.
    m_penWidth = std::max(width, 1);
    m_penStyle = style;
}

HRESULT IRenderTarget::FillSolidRect(LPCRECT rc, COLORREF color)
{
    if (!rc)
        return E_INVALIDARG;
    m_painter->fillRect(ToQRect(*rc), ToQColor(color));
    return S_OK;
}

// Antialiasing is turned off so the outline falls on whole pixels. Example: pen width 3 gives an
// inset of 1, so rc (0,0,10,10) is drawn as QRect(1,1,7,7). An empty rc draws nothing and answers
// S_FALSE.
HRESULT IRenderTarget::DrawRectangle(LPCRECT rc)
{
    if (!rc)
        return E_INVALIDARG;
    CRect r(*rc);
    if (r.IsRectEmpty())
        return S_FALSE;
    QPen pen(ToQColor(m_penColor));
    pen.setWidth(m_penWidth);
    pen.setStyle(m_penStyle == PS_DASH ? Qt::DashLine : m_penStyle == PS_DOT ? Qt::DotLine : Qt::SolidLine);
    pen.setJoinStyle(Qt::MiterJoin);
    m_painter->save();
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    m_painter->setPen(pen);
    m_painter->setBrush(Qt::NoBrush);
    // A one-pixel pen at integer coordinates covers the pixel below and right of
    // the line; this puts the outline on rc's first and last pixel rows and columns.
    int inset = (m_penWidth - 1) / 2;
    m_painter->drawRect(QRect(r.left + inset, r.top + inset, r.Width() - 1 - 2 * inset, r.Height() - 1 - 2 * inset));
    m_painter->restore();
    return S_OK;
}

// Only the pen colour and width are used here; the pen style is not applied to lines.
HRESULT IRenderTarget::DrawLine(POINT from, POINT to)
{
    QPen pen(ToQColor(m_penColor));
    pen.setWidth(m_penWidth);
    m_painter->save();
    m_painter->setPen(pen);
    m_painter->drawLine(QPoint(from.x, from.y), QPoint(to.x, to.y));
    m_painter->restore();
    return S_OK;
}

// A negative len means the text ends at its terminator.
static QString text_of(LPCWSTR text, int len)
{
    if (!text)
        return QString();
    if (len < 0)
        return QString::fromWCharArray(text);
    return QString::fromWCharArray(text, len);
}

HRESULT IRenderTarget::DrawText(LPCWSTR text, int len, LPRECT rc, UINT format)
{
    if (!rc)
        return E_INVALIDARG;
    QString s = text_of(text, len);
    // A doubled ampersand becomes a literal one and a single ampersand is dropped, so "Save &&
    // E&xit" is drawn as "Save & Exit". The placeholder character keeps the pairs apart while the
    // single ones are removed.
    if (!(format & DT_NOPREFIX))
        s.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&')).replace(QChar(1), QLatin1Char('&'));
    QFontMetrics fm(m_painter->font());
    int flags = 0;
    // DT_CENTER wins over DT_RIGHT; vertical alignment is honoured only for single-line text.
    flags |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    bool single = format & DT_SINGLELINE;
    if (single) {
        flags |= Qt::TextSingleLine;
        flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
        if (format & DT_WORDBREAK)
            flags |= Qt::TextWordWrap;
    }
    if (format & DT_EXPANDTABS)
        flags |= Qt::TextExpandTabs;
    QRect r = ToQRect(*rc);
    // Wrapped text is measured at the rectangle's width (at least 1) with room for any height.
    // Other text is measured in a huge box with horizontal alignment removed, so the bound starts
    // at the left. Only right and bottom are written, and empty text still gets one line of
    // height.
    if (format & DT_CALCRECT) {
        QRect bound = (format & DT_WORDBREAK) && !single
                          ? fm.boundingRect(QRect(r.x(), r.y(), std::max(r.width(), 1), 100000), flags, s)
                          : fm.boundingRect(QRect(r.x(), r.y(), 100000, 100000), flags & ~Qt::AlignHCenter & ~Qt::AlignRight, s);
        rc->right = rc->left + bound.width();
        rc->bottom = rc->top + (s.isEmpty() ? fm.height() : bound.height());
        return S_OK;
    }
    // Elision applies to single-line text only.
    if ((format & DT_END_ELLIPSIS) && single)
        s = fm.elidedText(s, Qt::ElideRight, r.width());
    m_painter->save();
    m_painter->setPen(ToQColor(m_textColor));
    if (!(format & DT_NOCLIP))
        m_painter->setClipRect(r, Qt::IntersectClip);
    m_painter->drawText(r, flags, s);
    m_painter->restore();
    return S_OK;
}

// The width is the advance of the whole string and the height is one line; line breaks are not
// taken into account.
HRESULT IRenderTarget::MeasureText(LPCWSTR text, int len, SIZE *size) const
{
    if (!size)
        return E_INVALIDARG;
    QFontMetrics fm(m_painter->font());
    QString s = text_of(text, len);
    size->cx = fm.horizontalAdvance(s);
    size->cy = fm.height();
    return S_OK;
}

HRESULT IRenderTarget::DrawIconEx(int x, int y, HICON icon, int cx, int cy, UINT)
{
    if (!icon)
        return E_INVALIDARG;
    const QImage &img = icon->image;
    // A cx or cy of zero or less uses the image's own size. The flags are ignored.
    int w = cx > 0 ? cx : img.width(), h = cy > 0 ? cy : img.height();
    m_painter->save();
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform);
    m_painter->drawImage(QRect(x, y, w, h), img);
    m_painter->restore();
    return S_OK;
}

HRESULT IRenderTarget::DrawImage(const QImage &image, LPCRECT dst, LPCRECT src, BYTE alpha)
{
    if (!dst || image.isNull())
        return E_INVALIDARG;
    QRect s = src ? ToQRect(*src) : image.rect();
    m_painter->save();
    // alpha scales the current opacity: 128 at opacity 1 gives about 0.5.
    m_painter->setOpacity(m_painter->opacity() * alpha / 255.0);
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform);
    m_painter->drawImage(ToQRect(*dst), image, s);
    m_painter->restore();
    return S_OK;
}

// Example of the shrink: margins of 10 on the left and 30 on the right with a target 20 wide make
// 40, which is over 20, so left becomes 10*20/40 = 5 and right becomes 15. Source cuts keep the
// original margins, and cells with no area on either side are skipped.
HRESULT IRenderTarget::DrawImage9Patch(const QImage &image, LPCRECT dst, LPCRECT src, LPCRECT margins, BYTE alpha)
{
    if (!dst || image.isNull())
        return E_INVALIDARG;
    CRect s = src ? CRect(*src) : CRect(0, 0, image.width(), image.height());
    CRect d(*dst);
    CRect m = margins ? CRect(*margins) : CRect();
    // Margins larger than the target shrink in proportion.
    int mx = m.left + m.right, my = m.top + m.bottom;
    if (mx > d.Width() && mx > 0) {
        m.left = m.left * d.Width() / mx;
        m.right = d.Width() - m.left;
    }
    if (my > d.Height() && my > 0) {
        m.top = m.top * d.Height() / my;
        m.bottom = d.Height() - m.top;
    }
    int sx[4] = {s.left, s.left + (margins ? margins->left : 0), s.right - (margins ? margins->right : 0), s.right};
    int sy[4] = {s.top, s.top + (margins ? margins->top : 0), s.bottom - (margins ? margins->bottom : 0), s.bottom};
    int dx[4] = {d.left, d.left + m.left, d.right - m.right, d.right};
    int dy[4] = {d.top, d.top + m.top, d.bottom - m.bottom, d.bottom};
    m_painter->save();
    m_painter->setOpacity(m_painter->opacity() * alpha / 255.0);
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++) {
            QRect sr(sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]);
            QRect dr(dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]);
            if (sr.width() > 0 && sr.height() > 0 && dr.width() > 0 && dr.height() > 0)
                m_painter->drawImage(dr, image, sr);
        }
    m_painter->restore();
    return S_OK;
}

HRESULT IRenderTarget::PushClipRect(LPCRECT rc)
{
    if (!rc)
        return E_INVALIDARG;
    // Only the clip is saved, so fonts and colours chosen inside stay chosen.
    m_clips.emplace_back(m_painter->hasClipping(), m_painter->clipRegion());
    // The first clip replaces "no clipping"; later clips intersect with the current one.
    m_painter->setClipRect(ToQRect(*rc), m_painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    m_clipDepth++;
    return S_OK;
}

// An unbalanced pop answers E_FAIL. A saved state without clipping turns clipping off again.
HRESULT IRenderTarget::PopClip()
{
    if (m_clipDepth == 0)
        return E_FAIL;
    auto saved = m_clips.back();
    m_clips.pop_back();
    if (saved.first)
        m_painter->setClipRegion(saved.second);
    else
        m_painter->setClipping(false);
    m_clipDepth--;
    return S_OK;
}

HRESULT IRenderTarget::GetClipBox(LPRECT rc) const
{
    if (!rc)
        return E_INVALIDARG;
    // The clip is answered in logical coordinates. Without a clip, the device rectangle is mapped
    // back through the inverse transform: after OffsetViewportOrg(10,10), a 100×100 device gives
    // (-10,-10,90,90).
    QRect r = m_painter->hasClipping() ? m_painter->clipBoundingRect().toAlignedRect()
                                       : (m_painter->device() ? QRect(0, 0, m_painter->device()->width(),
                                                                      m_painter->device()->height())
                                                              : QRect());
    if (!m_painter->hasClipping())
        r = m_painter->transform().inverted().mapRect(r);
    *rc = FromQRect(r);
    return S_OK;
}

// Offsets accumulate on the painter's transform and are not undone by PopClip.
HRESULT IRenderTarget::OffsetViewportOrg(int dx, int dy)
{
    m_painter->translate(dx, dy);
    return S_OK;
}

} // namespace SOUI

// A null icon answers FALSE; deleting null does nothing.
BOOL DestroyIcon(HICON icon)
{
    delete icon;
    return icon ? TRUE : FALSE;
}

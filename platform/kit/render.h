#pragma once
// The render target: the drawing calls of the kit over a QPainter, in the kit's
// coordinates (a host window's client coordinates while an element paints).
#include "platform/kit/sstring.h"
#include "platform/kit/types.h"

#include <QFont>
#include <QImage>
#include <QRegion>
#include <memory>
#include <vector>

class QPainter;

namespace SOUI {

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2

class IRenderTarget {
public:
    // Draws through a painter that someone else owns.
    explicit IRenderTarget(QPainter *painter);
    // Draws into an image of its own (transparent at first): text measuring and
    // drawing outside a paint.
    IRenderTarget(int width, int height);
    ~IRenderTarget();
    IRenderTarget(const IRenderTarget &) = delete;
    IRenderTarget &operator=(const IRenderTarget &) = delete;

    QPainter *GetPainter() const { return m_painter; }
    const QImage *GetImage() const { return m_image.get(); }

    COLORREF SetTextColor(COLORREF color);
    COLORREF GetTextColor() const { return m_textColor; }
    QFont SelectFont(const QFont &font); // answers the previous font
    QFont GetFont() const;
    void SetPen(COLORREF color, int width = 1, int style = PS_SOLID);

    HRESULT FillSolidRect(LPCRECT rc, COLORREF color);
    // The outline of rc with the pen: the right and bottom lines lie one pixel inside.
    HRESULT DrawRectangle(LPCRECT rc);
    HRESULT DrawLine(POINT from, POINT to);
    // DT_* layout flags. With DT_CALCRECT nothing is drawn and rc's right and bottom
    // become the text's extent (one line unless DT_WORDBREAK, which wraps at rc's width).
    HRESULT DrawText(LPCWSTR text, int len, LPRECT rc, UINT format);
    HRESULT MeasureText(LPCWSTR text, int len, SIZE *size) const;
    HRESULT DrawIconEx(int x, int y, HICON icon, int cx, int cy, UINT flags);
    // Part of an image (src, whole image when null) stretched to dst.
    HRESULT DrawImage(const QImage &image, LPCRECT dst, LPCRECT src, BYTE alpha = 0xFF);
    // Nine-patch: the margins keep their size, the middle stretches.
    HRESULT DrawImage9Patch(const QImage &image, LPCRECT dst, LPCRECT src, LPCRECT margins, BYTE alpha = 0xFF);

    HRESULT PushClipRect(LPCRECT rc);
    HRESULT PopClip();
    HRESULT GetClipBox(LPRECT rc) const;
    HRESULT OffsetViewportOrg(int dx, int dy);

private:
    std::unique_ptr<QImage> m_image;
    QPainter *m_painter;
    bool m_ownsPainter;
    COLORREF m_textColor = RGBA(0, 0, 0, 255);
    COLORREF m_penColor = RGBA(0, 0, 0, 255);
    int m_penWidth = 1;
    int m_penStyle = PS_SOLID;
    int m_clipDepth = 0;
    std::vector<std::pair<bool, QRegion>> m_clips;
};

// A picture drawn by DrawIconEx (the system image list hands them out).
QImage IconImage(HICON icon);
HICON CreateIconFromImage(const QImage &image);

} // namespace SOUI

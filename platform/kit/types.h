/*
 * Defines the kit's point, size and rectangle classes over the platform structs, plus colour
 * packing macros. CRect treats right and bottom as exclusive, so a rect with no width or height
 * counts as empty. Intersection and union follow the system calls, including the all-zero empty
 * result.
 */
#pragma once
// Geometry and colour values of the kit: rectangles are left, top, right, bottom
// with the right and bottom edges outside; colours hold red in the low byte, then
// green, blue and alpha in the high byte.
#include "platform/kit/winuser.h"

#include <algorithm>

namespace SOUI {

class CPoint : public POINT {
public:
    CPoint() { x = y = 0; }
    CPoint(int x_, int y_) { x = x_, y = y_; }
    CPoint(const POINT &p) { x = p.x, y = p.y; }
    bool operator==(const CPoint &o) const { return x == o.x && y == o.y; }
    bool operator!=(const CPoint &o) const { return !(*this == o); }
};

class CSize : public SIZE {
public:
    CSize() { cx = cy = 0; }
    CSize(int w, int h) { cx = w, cy = h; }
    bool operator==(const CSize &o) const { return cx == o.cx && cy == o.cy; }
};

class CRect : public RECT {
public:
    CRect() { left = top = right = bottom = 0; }
    CRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    CRect(const RECT &r) { left = r.left, top = r.top, right = r.right, bottom = r.bottom; }
    // Example: point (3,4) and size (10,5) give (3,4,13,9).
    CRect(const POINT &pt, const SIZE &sz) { left = pt.x, top = pt.y, right = pt.x + sz.cx, bottom = pt.y + sz.cy; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // Integer division rounds toward zero: (0 + 5) / 2 is 2.
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    // Rects with inverted edges are also empty.
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // For (0,0,10,10), (9,9) is inside but (10,5) is not.
    bool PtInRect(const POINT &p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    void SetRectEmpty() { left = top = right = bottom = 0; }
    void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
    void OffsetRect(const POINT &p) { OffsetRect(p.x, p.y); }
    void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
    // Example: (10,10,20,20) inflated by 2 and 3 becomes (8,7,22,23); negative values shrink it.
    void InflateRect(int dx, int dy) { left -= dx, right += dx, top -= dy, bottom += dy; }
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    // Each member of m is a margin to remove from that side.
    void DeflateRect(const RECT &m) { left += m.left, top += m.top, right -= m.right, bottom -= m.bottom; }
    void NormalizeRect()
    {
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
    }
    // Empty result (all zero) when the two do not overlap, as the system's call gives.
    bool IntersectRect(const RECT &a, const RECT &b)
    {
        // The result is built in a local copy before *this is written, so a or b may be *this, as
        // operator&= passes it. Example: (0,0,10,10) and (5,5,20,20) give (5,5,10,10).
        CRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom));
        if (r.IsRectEmpty())
            r.SetRectEmpty();
        *this = r;
        return !IsRectEmpty();
    }
    bool UnionRect(const RECT &a, const RECT &b)
    {
        CRect ra(a), rb(b);
        // An empty rect adds nothing: (0,0,0,0) with (2,2,4,4) gives (2,2,4,4).
        if (ra.IsRectEmpty())
            *this = rb;
        else if (rb.IsRectEmpty())
            *this = ra;
        else
            SetRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom));
        return !IsRectEmpty();
    }
    CRect &operator&=(const RECT &o)
    {
        IntersectRect(*this, o);
        return *this;
    }
    CRect &operator|=(const RECT &o)
    {
        UnionRect(*this, o);
        return *this;
    }
    bool operator==(const RECT &o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const RECT &o) const { return !(*this == o); }
};

} // namespace SOUI

// Example: RGBA(0x11, 0x22, 0x33, 0xFF) packs to 0xFF332211.
#define RGBA(r, g, b, a)                                                                                \
    ((COLORREF)(((uint32_t)(uint8_t)(r)) | (((uint32_t)(uint8_t)(g)) << 8) |                          \
                (((uint32_t)(uint8_t)(b)) << 16) | (((uint32_t)(uint8_t)(a)) << 24)))
#define GetRValue(c) ((uint8_t)((c) & 0xff))
#define GetGValue(c) ((uint8_t)(((c) >> 8) & 0xff))
#define GetBValue(c) ((uint8_t)(((c) >> 16) & 0xff))
#define GetAValue(c) ((uint8_t)(((c) >> 24) & 0xff))
// The kit's "no colour": a field holding it is not painted.
#define CR_INVALID ((COLORREF)0x00FFFFFF)

#pragma once
// Conversions between the kit's values and Qt's. Only the kit's sources include
// this; the user interface sees the kit's types.
#include "platform/kit/sstring.h"
#include "platform/kit/types.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>

namespace SOUI {

inline QString ToQ(const wchar_t *s) { return s ? QString::fromWCharArray(s) : QString(); }
inline QString ToQ(const std::wstring &s) { return QString::fromWCharArray(s.data(), static_cast<int>(s.size())); }
inline SStringW FromQ(const QString &s) { return SStringW(s.toStdWString()); }
inline QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c), GetAValue(c)); }
inline COLORREF FromQColor(const QColor &c) { return RGBA(c.red(), c.green(), c.blue(), c.alpha()); }
// Kit rectangles exclude their right and bottom edges, as QRect's width does.
inline QRect ToQRect(const RECT &r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
inline CRect FromQRect(const QRect &r) { return CRect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height()); }

} // namespace SOUI

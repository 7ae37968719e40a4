#pragma once
// Picture comparison for the user-interface tests (header only: the support library
// itself does not use Qt).
#include <QImage>

namespace testsupport {

// Pixels that differ between two pictures of one size, compared as premultiplied ARGB
// (every pixel, and one more, when the sizes differ).
inline int pixel_differences(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    QImage pa = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage pb = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int n = 0;
    for (int y = 0; y < pa.height(); y++)
        for (int x = 0; x < pa.width(); x++)
            n += pa.pixel(x, y) != pb.pixel(x, y);
    return n;
}

} // namespace testsupport

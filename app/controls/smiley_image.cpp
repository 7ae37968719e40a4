/*
 * Decodes pictures for the image cache and computes the cache's key hash and each frame's display
 * time. Load feeds a QImageReader either the key's in-memory bytes through a read-only buffer or
 * the file the key's path names. load_frames paints each frame side by side into one strip and
 * records one delay per frame.
 */
#include "app/controls/smiley_image.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <memory>

#include "platform/path.h"
#include "platform/text_convert.h"

SmileyImageCache g_smileyImageCache(17);

uint32_t SmileyImageKeyHash(const SmileyImageKey &key)
{
    // For example, id 5 hashes to 5, and a path of the single unit 'a' (97) hashes to 97 + 10000 =
    // 10097. Equal hashes are resolved by the key's operator==.
    if (key.id != -1)
        return static_cast<uint32_t>(key.id);
    uint32_t h = 0;
    for (char16_t c : utf8_to_utf16(wide_to_utf8(key.path)))
        h = h * 33 + c;
    return h + 10000;
}

int SmileyFrameDelay(int decoderDelayMs)
{
    if (decoderDelayMs < 0)
        return 100;
    // Examples: 35 ms gives 3 hundredths, which is raised to 10, so 100 ms; 250 ms gives 250 ms;
    // 90000 ms is capped at 60000.
    int64_t hundredths = decoderDelayMs / 10;
    int64_t ms = 10 * std::max<int64_t>(hundredths, 10);
    return static_cast<int>(std::min<int64_t>(ms, SMILEY_MAX_FRAME_DELAY_MS));
}

// Every frame the reader gives, side by side in one strip. The decoder's own
// allocation limit stays on for each frame; the strip is bounded as a whole, and a
// frame that fails ends the picture there.
static bool load_frames(QImageReader &reader, SmileyImage &img)
{
    // imageCount may report 0, so at least one frame is assumed.
    int count = std::max(reader.imageCount(), 1);
    QImage first;
    if (!reader.read(&first) || first.isNull())
        return false;
    const int w = first.width(), h = first.height();
    // The 64-bit product keeps a large width x height x 4 from overflowing.
    const uint64_t frameBytes = uint64_t(w) * uint64_t(h) * 4;
    if (frameBytes == 0 || frameBytes > SMILEY_MAX_STRIP_BYTES)
        return false;
    // A strip that would be too large is not refused; it keeps only the first frame.
    if (uint64_t(count) * frameBytes > SMILEY_MAX_STRIP_BYTES)
        count = 1;
    QImage strip(count * w, h, QImage::Format_ARGB32_Premultiplied);
    if (strip.isNull())
        return false;
    strip.fill(Qt::transparent);
    std::vector<int> delays;
    int n = 0;
    {
        QPainter p(&strip);
        p.drawImage(QRect(0, 0, w, h), first);
        delays.push_back(SmileyFrameDelay(reader.nextImageDelay()));
        for (n = 1; n < count; n++) {
            QImage f;
            if (!reader.read(&f) || f.isNull())
                break;
            p.drawImage(QRect(n * w, 0, w, h), f);
            delays.push_back(SmileyFrameDelay(reader.nextImageDelay()));
        }
    }
    // The strip is trimmed to the n frames actually read, so frameCount and the strip width agree.
    if (n < count)
        strip = strip.copy(0, 0, n * w, h);
    img.frames = strip;
    img.frameCount = n;
    img.frameSize = SOUI::CSize(w, h);
    // A single-frame picture leaves delays empty.
    if (n > 1)
        img.delays.assign(delays.begin(), delays.begin() + n);
    return true;
}

bool SmileyImage::Load(const SmileyImageKey &k)
{
    key.id = k.id;
    key.path = k.path;
    if (!k.data.empty()) {
        // fromRawData does not copy, so k.data must outlive the reader; both live only in this
        // scope.
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(k.data.data()),
                                                   static_cast<qsizetype>(k.data.size()));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        return load_frames(reader, *this);
    }
    QImageReader reader(QString::fromStdString(host_path(wide_to_utf8(k.path))));
    return load_frames(reader, *this);
}

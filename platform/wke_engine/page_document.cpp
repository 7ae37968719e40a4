#include "platform/wke_engine/page_document.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextLayout>
#include <iterator>

// The text of a page: the character set it names (in a data: URL, or an HTML page's
// byte-order mark or meta tag), else a byte-order mark, else UTF-8.
static QString decode(const LocalResource &content, bool html)
{
    QStringDecoder decoder;
    if (!content.charset.isEmpty())
        decoder = QStringDecoder(content.charset.toLatin1().constData());
    if (!decoder.isValid() && html)
        decoder = QStringDecoder::decoderForHtml(content.bytes);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringConverter::encodingForData(content.bytes).value_or(QStringConverter::Utf8));
    return decoder.decode(content.bytes);
}

// What one page's pictures (decoded) and style sheets (as text) may take together.
// Each is read only up to kLocalReadMax, but a small picture can unpack to many times
// its size, and a page can name thousands.
static constexpr qint64 kPageResourceRoom = 64 << 20;

bool PageDocument::show(const QUrl &address, const LocalResource &content)
{
    showBlank();
    setBaseUrl(address);
    const QMimeType type = QMimeDatabase().mimeTypeForName(content.mimeType);
    if (type.inherits(QStringLiteral("text/html")) || type.inherits(QStringLiteral("application/xhtml+xml"))) {
        setHtml(decode(content, true));
        return true;
    }
    if (type.inherits(QStringLiteral("text/plain"))) {
        setPlainText(decode(content, false));
        return true;
    }
    return false;
}

// "12.34 MB": the size in the largest unit that keeps it at 1 or more.
static QString size_text(qint64 size)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(size);
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        unit++;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 2).arg(QLatin1String(units[unit]));
}

void PageDocument::showTooLarge(const QUrl &address, qint64 size)
{
    showBlank();
    setHtml(QStringLiteral("<html><body><h3>页面过大，未显示</h3><p>%1</p><p>这个页面大小为 %2，超过网页视图能显示的上限（%3）。</p>"
                           "</body></html>")
                .arg(shown_address(address).toHtmlEscaped(), size_text(size), size_text(kLocalReadMax)));
}

void PageDocument::showBlank()
{
    clear();
    setBaseUrl(QUrl());
    m_resourceRoom = kPageResourceRoom;
}

int PageDocument::anchorTop(const QString &name)
{
    if (name.isEmpty())
        return -1;
    for (QTextBlock block = begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().anchorNames().contains(name))
                continue;
            const QRectF box = documentLayout()->blockBoundingRect(block);
            const QTextLine line = block.layout()->lineForTextPosition(fragment.position() - block.position());
            return static_cast<int>(box.top() + (line.isValid() ? line.y() : 0));
        }
    }
    return -1;
}

// What a picture that can't be had shows: a grey box, one image shared by all. Answering
// nothing would make the document try the name as a file path of its own, relative to
// the working folder and without our checks (a pipe there blocks the view for ever).
static QImage missing_picture()
{
    static const QImage img = [] {
        QImage box(16, 16, QImage::Format_ARGB32_Premultiplied);
        box.fill(QColor(0xe0, 0xe0, 0xe0));
        QPainter p(&box);
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.drawRect(0, 0, 15, 15);
        return box;
    }();
    return img;
}

// A picture decoded whole, or a null image when it can't be or would take more than
// room bytes. What its header says is weighed first, so a picture too large is never
// unpacked (one that doesn't say how it unpacks counts 4 bytes a pixel).
static QImage decode_picture(const QByteArray &bytes, qint64 room)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid()) {
        const QImage::Format format = reader.imageFormat();
        const qint64 bits = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
        if (static_cast<qint64>(size.width()) * size.height() * bits / 8 > room)
            return QImage();
    }
    QImage image = reader.read();
    return image.sizeInBytes() > room ? QImage() : image;
}

QVariant PageDocument::loadResource(int type, const QUrl &name)
{
    if (type != QTextDocument::ImageResource && type != QTextDocument::StyleSheetResource)
        return QVariant();
    LocalResource content;
    const bool read = read_local(baseUrl().resolved(name), &content) == LocalRead::Ok;
    QVariant value;
    if (type == QTextDocument::StyleSheetResource) {
        QString text = read ? decode(content, false) : QString();
        if (text.size() * qint64(sizeof(QChar)) > m_resourceRoom)
            text.clear();
        m_resourceRoom -= text.size() * qint64(sizeof(QChar));
        value = text;
    } else {
        const QImage image = read ? decode_picture(content.bytes, m_resourceRoom) : QImage();
        m_resourceRoom -= image.sizeInBytes();
        value = image.isNull() ? missing_picture() : image;
    }
    // Kept as the document's own, so a redraw neither reads nor charges it again.
    addResource(type, name, value);
    return value;
}

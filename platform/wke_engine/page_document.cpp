#include "platform/wke_engine/page_document.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeDatabase>
#include <QPainter>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextLayout>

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

void PageDocument::showBlank()
{
    clear();
    setBaseUrl(QUrl());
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

// What a picture that can't be had shows: a grey box. Answering nothing would make the
// document try the name as a file path of its own, relative to the working folder and
// without our checks (a pipe there blocks the view for ever).
static QImage missing_picture()
{
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(0xe0, 0xe0, 0xe0));
    QPainter p(&img);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(0, 0, 15, 15);
    return img;
}

QVariant PageDocument::loadResource(int type, const QUrl &name)
{
    LocalResource content;
    if (!read_local(baseUrl().resolved(name), &content))
        return type == QTextDocument::ImageResource ? QVariant(missing_picture()) : QVariant();
    if (type == QTextDocument::StyleSheetResource)
        return decode(content, false);
    return content.bytes; // a picture: decoded by the document
}

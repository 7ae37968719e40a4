#include "platform/wke_engine/local_source.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

bool is_local_url(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("data"))
        return true;
    if (scheme != QLatin1String("file"))
        return false;
    // file://server/share/... is a network share.
    const QString host = url.host();
    return host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

// data:[<media type>][;charset=<set>][;base64],<content> (RFC 2397); without a media
// type the content is US-ASCII text.
static bool read_data_url(const QUrl &url, LocalResource *out)
{
    const QByteArray whole = url.toEncoded(QUrl::RemoveFragment);
    const qsizetype comma = whole.indexOf(',');
    if (comma < 0)
        return false;
    const QByteArray head = QByteArray::fromPercentEncoding(whole.mid(5, comma - 5)); // after "data:"
    QByteArray content = QByteArray::fromPercentEncoding(whole.mid(comma + 1));
    const QList<QByteArray> params = head.split(';');
    out->mimeType = QString::fromLatin1(params.first().trimmed()).toLower();
    if (out->mimeType.isEmpty())
        out->mimeType = QStringLiteral("text/plain");
    out->charset.clear();
    bool base64 = false;
    for (qsizetype i = 1; i < params.size(); i++) {
        const QByteArray p = params[i].trimmed();
        if (p.compare("base64", Qt::CaseInsensitive) == 0)
            base64 = true;
        else if (p.toLower().startsWith("charset="))
            out->charset = QString::fromLatin1(p.mid(8));
    }
    if (base64) {
        auto decoded = QByteArray::fromBase64Encoding(content, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        content = *decoded;
    }
    out->bytes = content;
    return true;
}

static bool read_file_url(const QUrl &url, LocalResource *out)
{
    const QFileInfo info(url.toLocalFile());
    if (!info.isFile())
        return false;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    out->bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    out->mimeType = QMimeDatabase().mimeTypeForFileNameAndData(info.fileName(), out->bytes).name();
    out->charset.clear();
    return true;
}

bool read_local(const QUrl &url, LocalResource *out)
{
    if (!is_local_url(url))
        return false;
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
        return read_data_url(url, out);
    return read_file_url(url, out);
}

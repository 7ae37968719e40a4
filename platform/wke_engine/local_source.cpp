/*
 * Decides whether an address is local and reads its content into the caller's LocalResource,
 * capped at kLocalReadMax bytes. read_local first checks the address with is_local_url, then sends
 * a data: URL to the in-memory decoder and a file: URL to the file reader. Both report Ok, Missing
 * or TooLarge, and on TooLarge the size field still holds the size that was found.
 */
#include "platform/wke_engine/local_source.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The scheme is compared lowercased; a file: URL counts only with no host or the host "localhost"
// in any case.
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

QString shown_address(const QUrl &url)
{
    const QString text = url.toDisplayString();
    // Longer text is cut to its first 200 characters and followed by an ellipsis character.
    return text.size() > 200 ? text.left(200) + QChar(0x2026) : text;
}

// data:[<media type>][;charset=<set>][;base64],<content> (RFC 2397); without a media
// type the content is US-ASCII text.
static LocalRead read_data_url(const QUrl &url, LocalResource *out)
{
    const QByteArray whole = url.toEncoded(QUrl::RemoveFragment);
    const qsizetype comma = whole.indexOf(',');
    if (comma < 0)
        return LocalRead::Missing;
    const QByteArray head = QByteArray::fromPercentEncoding(whole.mid(5, comma - 5)); // after "data:"
    QByteArray content = QByteArray::fromPercentEncoding(whole.mid(comma + 1));
    const QList<QByteArray> params = head.split(';');
    // The first parameter is the media type; "data:;base64,..." leaves it empty, so it becomes
    // text/plain.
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
        // Strict decoding: a character outside the base64 alphabet makes the whole address Missing
        // rather than giving partial content.
        auto decoded = QByteArray::fromBase64Encoding(content, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return LocalRead::Missing;
        content = *decoded;
    }
    // Set before the limit check, so a TooLarge answer still reports the decoded size.
    out->size = content.size();
    if (out->size > kLocalReadMax)
        return LocalRead::TooLarge;
    out->bytes = content;
    return LocalRead::Ok;
}

// Reads at most kLocalReadMax + 1 bytes: a file may grow while it is read, and some
// (in /proc) say they hold nothing. expected: the size the file gave.
static bool read_bounded(int fd, qint64 expected, QByteArray *bytes)
{
    // One byte past the expected size, so reading exactly the stated size still leaves room to see
    // more data or the end. A file that states 0 bytes starts with a 1-byte buffer and grows 2, 4,
    // 8, ... as it fills.
    bytes->resize(std::min<qint64>(expected, kLocalReadMax) + 1);
    qint64 got = 0;
    for (;;) {
        if (got == bytes->size()) {
            // More than kLocalReadMax bytes already read: stop, and let the caller see the
            // overflow.
            if (got > kLocalReadMax)
                break;
            bytes->resize(std::min<qint64>(got * 2, kLocalReadMax + 1));
        }
        const ssize_t n = ::read(fd, bytes->data() + got, static_cast<size_t>(bytes->size() - got));
        // An interrupted read is retried rather than treated as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += n;
    }
    bytes->resize(got);
    return true;
}

static LocalRead read_file_url(const QUrl &url, LocalResource *out)
{
    const QString path = url.toLocalFile();
    // Opened without waiting (a pipe's open waits for a writer) and checked on the
    // handle itself, so no pipe or device can take the name's place after a check.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return LocalRead::Missing;
    struct stat st;
    LocalRead result = LocalRead::Missing;
    // Only a regular file is read; anything else stays Missing.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (st.st_size > kLocalReadMax)
            result = LocalRead::TooLarge;
        else if (read_bounded(fd, st.st_size, &out->bytes))
            result = out->bytes.size() > kLocalReadMax ? LocalRead::TooLarge : LocalRead::Ok;
        // The larger of the stated and the read size, so a file that grew past the limit while
        // being read reports at least what was read.
        out->size = std::max<qint64>(st.st_size, out->bytes.size());
    }
    ::close(fd);
    // Every failure empties bytes, so the caller never sees partial content.
    if (result != LocalRead::Ok) {
        out->bytes.clear();
        return result;
    }
    // The media type is guessed from both the file name and the content.
    out->mimeType = QMimeDatabase().mimeTypeForFileNameAndData(QFileInfo(path).fileName(), out->bytes).name();
    out->charset.clear();
    return LocalRead::Ok;
}

LocalRead read_local(const QUrl &url, LocalResource *out)
{
    if (!is_local_url(url))
        return LocalRead::Missing;
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
        return read_data_url(url, out);
    return read_file_url(url, out);
}

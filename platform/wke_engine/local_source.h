#pragma once
// What the engine may read: local addresses only. A file: URL names a file of this
// machine (no host, or "localhost"); a data: URL carries its content. Every other
// address (http, https, ftp, a file: URL naming a server, ...) would reach the network
// and is refused: the engine has no network code at all.
#include <QByteArray>
#include <QString>
#include <QUrl>

bool is_local_url(const QUrl &url);

// An address as a page or the log shows it: a data: address holds its whole content,
// so a long one is cut at 200 characters.
QString shown_address(const QUrl &url);

// The most the engine reads of one address (a page, a picture, a style sheet): the
// view runs on the user-interface thread, and laying out text takes time and memory
// many times its size.
constexpr qint64 kLocalReadMax = 4 << 20;

// A local address's content, its media type and the character set it declares (empty
// when none); for content too large, only its size.
struct LocalResource {
    QByteArray bytes;
    QString mimeType;
    QString charset;
    qint64 size = 0;
};

enum class LocalRead {
    Ok,
    // Not local, no regular file (missing, a folder, a device or a pipe, which could
    // block the view for ever), unreadable, or a malformed data: URL.
    Missing,
    // More than kLocalReadMax bytes: not read.
    TooLarge,
};

LocalRead read_local(const QUrl &url, LocalResource *out);

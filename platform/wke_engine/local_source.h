#pragma once
// What the engine may read: local addresses only. A file: URL names a file of this
// machine (no host, or "localhost"); a data: URL carries its content. Every other
// address (http, https, ftp, a file: URL naming a server, ...) would reach the network
// and is refused: the engine has no network code at all.
#include <QByteArray>
#include <QString>
#include <QUrl>

bool is_local_url(const QUrl &url);

// A local address's content, its media type and the character set it declares (empty
// when none).
struct LocalResource {
    QByteArray bytes;
    QString mimeType;
    QString charset;
};

// False when the address is not local, names no regular file (missing, a folder, a
// device or a pipe, which could block the view for ever), cannot be read, or is a
// malformed data: URL.
bool read_local(const QUrl &url, LocalResource *out);

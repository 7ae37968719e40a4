#pragma once
// The laid-out page: a rich-text document whose pictures and style sheets come only
// from local addresses, resolved against the page's own address. A remote one is not
// fetched: the page shows it as missing.
#include "platform/wke_engine/local_source.h"

#include <QTextDocument>

class PageDocument : public QTextDocument {
public:
    // Shows the content as the page at that address: HTML, or plain text. False (and
    // an empty page) for any other kind of content.
    bool show(const QUrl &address, const LocalResource &content);
    // A page saying that the one at that address, of that size, is too large to show.
    void showTooLarge(const QUrl &address, qint64 size);
    // An empty page.
    void showBlank();
    // The top of the anchor of that name in the laid-out page, or -1 without one.
    int anchorTop(const QString &name);

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    // What the page's pictures and style sheets may still take, in bytes of memory.
    qint64 m_resourceRoom = 0;
};

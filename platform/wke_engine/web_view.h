#pragma once
// One view of the engine: a page laid out to the view's width, drawn into its own
// pixel buffer at the current scroll position. Loads happen at once (local pages
// only, read up to a bound, so a load never waits long); drawing waits for the periodic update, which tells the buffer-update handler
// what changed. Left-button clicks follow links, the wheel and the scrolling keys
// scroll; nothing on a page takes text, so there is no caret.
#include "platform/wke_engine/page_document.h"
#include "platform/wke_view.h"

#include <QImage>
#include <QString>
#include <QUrl>

class WebView final : public IWkeWebView {
public:
    WebView();
    ~WebView() = default;

    void setBufHandler(IWkeBufHandler *handler) override;
    void loadURL(const wchar_t *url) override;
    void resize(int width, int height) override;
    void tick() override;
    const uint32_t *pixels(int *width, int *height) override;
    bool mouseEvent(unsigned msg, int x, int y, unsigned flags) override;
    bool mouseWheel(int x, int y, int delta, unsigned flags) override;
    bool keyDown(unsigned virtualKey, unsigned flags, bool systemKey) override;
    bool keyUp(unsigned virtualKey, unsigned flags, bool systemKey) override;
    bool keyPress(unsigned charCode, unsigned flags, bool systemKey) override;
    void focus() override;
    void unfocus() override;
    wke_rect_t getCaret() override;

private:
    // Shows the page at that address, or an empty page when it can't be shown.
    void load(const QUrl &address);
    // A link of the page: a local one loads, a remote one is refused.
    void follow(const QString &href);
    // Scrolls so that y (page coordinates) is the top row; false when nothing moved.
    bool scrollTo(int y);
    int lineStep() const;
    QString anchorAt(int x, int y) const;

    PageDocument m_doc;
    QUrl m_address;
    QString m_pendingAnchor; // scrolled to once the page is laid out
    IWkeBufHandler *m_handler = nullptr;
    QImage m_frame;
    int m_width = 0, m_height = 0;
    int m_scroll = 0;
    bool m_dirty = true;
    QString m_pressedAnchor;
};

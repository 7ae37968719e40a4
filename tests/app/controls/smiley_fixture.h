#pragma once
// What the picture-object tests share: the kit application, a window holding one rich
// edit, fixture pictures and pixel comparison.
#include "controls_app.h"
#include "platform/kit/hostwnd.h"
#include "platform/kit/richedit.h"
#include "support/fixtures.h"
#include "support/pixels.h"

#include <QImage>
#include <QString>
#include <string>
#include <vector>

inline std::vector<uint8_t> preview_fixture(const std::string &name)
{
    return testsupport::read_file(testsupport::fixture_path("preview/" + name));
}

inline QImage preview_image(const std::string &name)
{
    return QImage(QString::fromStdString(testsupport::fixture_path("preview/" + name)))
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A window with the rich edit "re" filling most of it.
struct RichEditWindow {
    SOUI::SHostWnd host{L"LAYOUT:XML_RE_HOST"};
    SOUI::SRichEdit *re = nullptr;
    RichEditWindow()
    {
        controls_app();
        if (host.Create(nullptr))
            re = host.FindChildByName2<SOUI::SRichEdit>(L"re");
    }
};

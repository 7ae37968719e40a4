#pragma once
// The kit application with the program's own classes, resources and layouts
// (controls_app.h), a shell whose system icons are plain colours, and shown host
// windows that record their events.
#include "controls_app.h"
#include "support/kit_input.h"

#include "app/controls/file_list.h"
#include "platform/kit/shell.h"

#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

// Icon i of the system image list: a square of colour icon_color(i); two icons.
inline QColor icon_color(int index)
{
    return index == 0 ? QColor(255, 0, 0) : QColor(0, 160, 0);
}

struct IconShell : SOUI::ScriptedShell {
    QImage IconImage(int index, int size) override
    {
        if (index < 0 || index >= 2 || size <= 0)
            return QImage();
        QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
        img.fill(icon_color(index));
        return img;
    }
    int IconCount() override { return 2; }
};

using Host = RecordingHost<SOUI::SHostWnd>;

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        controls_app();
        old = SOUI::SetShellServices(&shell);
    }
    void TearDown() override
    {
        hosts.clear();
        SOUI::SetShellServices(old == SOUI::QtShellServices() ? nullptr : old);
    }

    // A shown host window made from a layout.
    Host &open(const wchar_t *layout)
    {
        hosts.push_back(std::make_unique<Host>(layout));
        Host &h = *hosts.back();
        EXPECT_NE(nullptr, h.Create(nullptr));
        h.ShowWindow(SW_SHOWNORMAL);
        kit_input::settle();
        return h;
    }
    SOUI::SFileList *list(Host &h, const wchar_t *name) { return h.FindChildByName2<SOUI::SFileList>(name); }
    SOUI::SFileList *open_list(const wchar_t *layout, const wchar_t *name) { return list(open(layout), name); }
    // A list made from an XML fragment inside an empty shown window.
    SOUI::SFileList *make_list(const wchar_t *xml, const wchar_t *name)
    {
        Host &h = open(L"LAYOUT:XML_EMPTY");
        EXPECT_TRUE(h.GetRoot()->CreateChildren(xml));
        kit_input::settle();
        return list(h, name);
    }
    Host &host_of(SOUI::SWindow *w)
    {
        return static_cast<Host &>(*w->GetContainer());
    }

    IconShell shell;
    SOUI::IShellServices *old = nullptr;
    std::vector<std::unique_ptr<Host>> hosts;
};

// Rows "file<i>" with their other cells "t<i>", "s<i>", "p<i>".
inline void fill(SOUI::SFileList *l, int rows, int icon = -1)
{
    for (int i = 0; i < rows; i++) {
        int r = l->InsertItem(-1, (L"file" + std::to_wstring(i)).c_str(), icon);
        const wchar_t *prefix[] = {L"", L"t", L"s", L"p"};
        for (int c = 1; c < l->GetColumnCount() && c < 4; c++)
            l->SetSubItemText(r, c, (prefix[c] + std::to_wstring(i)).c_str());
    }
}

// The element as it is on screen, in its own pixels.
inline QImage grab(SOUI::SWindow *w)
{
    return w->GetWidget()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}
// A pixel of a grabbed element at window coordinates.
inline QColor pixel(const QImage &img, SOUI::SWindow *w, int x, int y)
{
    SOUI::CRect r = w->GetWindowRect();
    return img.pixelColor(x - r.left, y - r.top);
}

#pragma once
// What the scan page needs of the preview window (CFormatMsgDlg provides it): one
// call per preview, a message page, and the window to show, flash and bring forward.
#include <cstdint>

#include "platform/kit/sstring.h"
#include "platform/kit/winuser.h"

class IPreviewWindow {
public:
    virtual ~IPreviewWindow() = default;
    // name and size (bytes, the figure the file list shows) title the window. data: a
    // malloc'ed buffer of length bytes, or null; the window owns it from the call on and
    // frees it before returning.
    virtual void ShowPreview(const SStringW &name, int category, int64_t size, void *data, int length) = 0;
    virtual void ShowMessagePage(const SStringW &message) = 0;
    virtual HWND PreviewWindow() const = 0;
};

#pragma once
// What the scan page needs of the preview window (CFormatMsgDlg provides it): one
// call per preview (after a page saying the file is being read, where it is read), a
// message page, and the window to show, flash, bring forward and hide.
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
    // The file is being read: its name and size title the window, which says so until
    // ShowPreview (or the window is hidden).
    virtual void ShowReading(const SStringW &name, int64_t size)
    {
        (void)name;
        (void)size;
    }
    virtual void ShowMessagePage(const SStringW &message) = 0;
    virtual HWND PreviewWindow() const = 0;
};

#pragma once
// The shell and user services behind one replaceable interface: message boxes, the
// folder browser, starting programs and opening links or folders, file icons, and
// the window services that act on the user's desktop. The calls of winuser.h
// (MessageBoxW, SHBrowseForFolderW, ShellExecuteW, SHGetFileInfoW, SHGetImageList,
// FlashWindow, SetForegroundWindow, GetActiveWindow) all come here, so a test can
// answer them without a screen.
#include "platform/kit/sstring.h"
#include "platform/kit/types.h"

#include <QImage>
#include <deque>
#include <vector>

namespace SOUI {

class IShellServices {
public:
    virtual ~IShellServices() = default;
    // IDOK, IDCANCEL, IDYES or IDNO.
    virtual int MessageBox(HWND owner, const SStringW &text, const SStringW &caption, UINT type) = 0;
    // True with the chosen folder; false when the user cancelled.
    virtual bool BrowseForFolder(HWND owner, const SStringW &title, UINT flags, SStringW &folder) = 0;
    // Above 32 on success, as ShellExecuteW answers.
    virtual int ShellExecute(HWND owner, const SStringW &verb, const SStringW &file, const SStringW &params,
                             const SStringW &dir, int show) = 0;
    // The index of a file's, folder's or drive's icon in the process-wide icon table.
    virtual int FileIconIndex(const SStringW &name, DWORD attributes) = 0;
    // That icon at a pixel size; a null image for an index the table lacks.
    virtual QImage IconImage(int index, int size) = 0;
    virtual int IconCount() = 0;
    virtual void FlashWindow(HWND hwnd) = 0;
    virtual bool SetForegroundWindow(HWND hwnd) = 0;
    virtual HWND GetActiveWindow() = 0;
};

// Installs services (null: the default ones over Qt); answers the ones before.
IShellServices *SetShellServices(IShellServices *services);
IShellServices *GetShellServices();
// The default services: Qt's message boxes, folder dialog, desktop services and
// file-icon provider; programs start from an argument vector, never a shell.
IShellServices *QtShellServices();

// Splits a parameter string into arguments as the Windows command line does:
// blanks separate, double quotes group, a backslash escapes a double quote.
std::vector<SStringW> SplitCommandLine(const SStringW &params);

// A scripted responder for tests: answers from queues (message boxes IDOK and the
// folder browser a cancel when they run empty), records every call, starts
// nothing and shows nothing. Icons come from the default services.
class ScriptedShell : public IShellServices {
public:
    struct Call {
        SStringW what; // "MessageBox", "BrowseForFolder", "ShellExecute", "FlashWindow", "SetForegroundWindow"
        HWND owner = nullptr;
        SStringW text, caption; // message text and caption, or file and parameters
        SStringW verb, dir;
        UINT type = 0;
        int show = 0;
    };

    int MessageBox(HWND owner, const SStringW &text, const SStringW &caption, UINT type) override;
    bool BrowseForFolder(HWND owner, const SStringW &title, UINT flags, SStringW &folder) override;
    int ShellExecute(HWND owner, const SStringW &verb, const SStringW &file, const SStringW &params,
                     const SStringW &dir, int show) override;
    int FileIconIndex(const SStringW &name, DWORD attributes) override;
    QImage IconImage(int index, int size) override;
    int IconCount() override;
    void FlashWindow(HWND hwnd) override;
    bool SetForegroundWindow(HWND hwnd) override;
    HWND GetActiveWindow() override;

    std::deque<int> messageBoxAnswers;
    std::deque<SStringW> folderAnswers; // an empty text answers as a cancel
    int shellExecuteResult = 33;
    std::vector<Call> calls;
    size_t Count(const SStringW &what) const;

private:
    Call &Record(const wchar_t *what, HWND owner);
};

} // namespace SOUI

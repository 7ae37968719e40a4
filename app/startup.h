#pragma once
// The process's life: the application information, the working directory, the kit
// application with the program's classes, named ids and resources, the start-up
// request and the update offer, the image-object hooks, the main window and its
// message loop, and the teardown in reverse.
#include "platform/kit/winuser.h"

#include <functional>
#include <string>

class CMainDlg;

// What a caller (the tests) may watch: the main window once it is shown. The loop
// runs until the window has ended.
struct StartupObserver {
    std::function<void(CMainDlg &)> mainWindowShown;
};

// The GUI entry. Only the instance is used. Answers the message loop's value, or 0
// when an accepted update offer started the updater.
int wWinMain(HINSTANCE instance, HINSTANCE prev, wchar_t *cmdLine, int show);
int RunStartup(HINSTANCE instance, const StartupObserver &observer);

// The working directory for an executable path: everything after its last backslash
// replaced by "..\TbRec" (the folder TbRec beside the executable's folder).
std::wstring WorkingDirectoryFor(const std::wstring &exePath);
// The executable's path in full, however long (GetModuleFileNameW with a growing buffer).
std::wstring ExecutablePath();

// True when there is a screen to show windows on: a display server, or a Qt platform
// chosen in QT_QPA_PLATFORM (offscreen, xcb, wayland...).
bool HasDisplay();
// What the program says without one.
extern const char *const kNoDisplayMessage;

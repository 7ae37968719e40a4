#pragma once
// Window handles and the messages other threads send to them (kit internals).
#include "platform/kit/winuser.h"

namespace SOUI {

class SNativeWnd;

namespace WindowRegistry {
// A new handle (never reused in the process) for a window.
HWND Register(SNativeWnd *wnd);
// The handle is gone: senders waiting on it get 0, later sends get 0 at once.
void Unregister(HWND hwnd);
SNativeWnd *Lookup(HWND hwnd);
void SetLastActive(HWND hwnd);
HWND LastActive();
// Handles every message other threads have sent so far; answers how many.
int DispatchSentMessages();
} // namespace WindowRegistry

} // namespace SOUI

#pragma once
// The user-interface, shell and GDI calls the user interface makes, under their
// Windows names. Window handles name the kit's host windows; the calls that could
// open a dialog or start a program go through the replaceable shell services
// (shell.h), so a test can answer them without a screen.
#include "platform/win32.h"

#include <cstdint>

typedef uint32_t UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef uint32_t COLORREF;
typedef wchar_t WCHAR;
typedef const wchar_t *LPCWSTR;
typedef const wchar_t *LPCTSTR;
typedef wchar_t *LPWSTR;

struct HWND__;
typedef HWND__ *HWND;
struct HINSTANCE__;
typedef HINSTANCE__ *HINSTANCE;
struct KitIcon; // a picture drawn by DrawIconEx; made by the system image list
typedef KitIcon *HICON;

struct RECT {
    LONG left, top, right, bottom;
};
typedef const RECT *LPCRECT;
typedef RECT *LPRECT;
struct POINT {
    LONG x, y;
};
struct SIZE {
    LONG cx, cy;
};

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_FAIL ((HRESULT)0x80004005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

#define LOWORD(l) ((WORD)(((uintptr_t)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((uintptr_t)(l)) >> 16) & 0xffff))
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)(((WORD)(l)) | (((DWORD)(WORD)(h)) << 16)))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)(((WORD)(l)) | (((DWORD)(WORD)(h)) << 16)))

// Command ids of dialogs.
#define IDOK 1
#define IDCANCEL 2
#define IDCLOSE 8

// Window messages.
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_SETCURSOR 0x0020
#define WM_NOTIFY 0x004E
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_IME_STARTCOMPOSITION 0x010D
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSEHOVER 0x02A1
#define WM_MOUSELEAVE 0x02A3
#define WM_USER 0x0400

// WM_SIZE kinds.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// WM_SYSCOMMAND commands.
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120

// Mouse key flags in wParam.
// The high word of a key message's lParam: an extended key; the key was down already.
#define KF_EXTENDED 0x0100
#define KF_REPEAT 0x4000
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// Virtual keys the user interface looks at.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E

// GetSystemMetrics.
#define SM_CXDRAG 68
#define SM_CYDRAG 69

// SystemParametersInfoW.
#define SPI_GETWORKAREA 0x0030

// Scroll codes.
#define SB_LINEUP 0
#define SB_LINEDOWN 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_BOTTOM 7
#define SB_ENDSCROLL 8

// ShowWindow.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// MessageBoxW.
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_ICONHAND 0x00000010u
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define IDYES 6
#define IDNO 7

// DrawText flags.
#define DT_TOP 0x0000u
#define DT_LEFT 0x0000u
#define DT_CENTER 0x0001u
#define DT_RIGHT 0x0002u
#define DT_VCENTER 0x0004u
#define DT_BOTTOM 0x0008u
#define DT_WORDBREAK 0x0010u
#define DT_SINGLELINE 0x0020u
#define DT_EXPANDTABS 0x0040u
#define DT_NOCLIP 0x0100u
#define DT_CALCRECT 0x0400u
#define DT_NOPREFIX 0x0800u
#define DT_END_ELLIPSIS 0x8000u

// DrawIconEx.
#define DI_MASK 0x0001u
#define DI_IMAGE 0x0002u
#define DI_NORMAL 0x0003u

// File attributes and SHGetFileInfoW flags.
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define SHGFI_ICON 0x000000100u
#define SHGFI_SYSICONINDEX 0x000004000u
#define SHGFI_SMALLICON 0x000000001u
#define SHGFI_USEFILEATTRIBUTES 0x000000010u

// System image lists.
#define SHIL_LARGE 0
#define SHIL_SMALL 1
#define ILD_NORMAL 0x00000000u

// SHBrowseForFolderW flags.
#define BIF_RETURNONLYFSDIRS 0x00000001u
#define BIF_EDITBOX 0x00000010u
#define BIF_NEWDIALOGSTYLE 0x00000040u
#define BIF_UAHINT 0x00000100u
#define BIF_NONEWFOLDERBUTTON 0x00000200u

// ShellExecuteW answers above 32 on success; these at or below on failure.
#define SE_ERR_FNF 2
#define SE_ERR_NOASSOC 31

struct SHFILEINFOW {
    HICON hIcon;
    int iIcon;
    DWORD dwAttributes;
    WCHAR szDisplayName[260];
    WCHAR szTypeName[80];
};

// A folder chosen in the folder browser; SHGetPathFromIDListW reads its path and
// CoTaskMemFree releases it.
struct ITEMIDLIST;
typedef ITEMIDLIST *LPITEMIDLIST;
typedef const ITEMIDLIST *PCIDLIST_ABSOLUTE;
struct BROWSEINFOW {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;
    LPWSTR pszDisplayName;
    LPCWSTR lpszTitle;
    UINT ulFlags;
    void *lpfn;
    LPARAM lParam;
    int iImage;
};

// The system image list: icons by the index SHGetFileInfoW gives.
struct IImageList {
    virtual ~IImageList() = default;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT GetIcon(int index, UINT flags, HICON *icon) = 0;
    virtual HRESULT GetIconSize(int *cx, int *cy) = 0;
    virtual HRESULT GetImageCount(int *count) = 0;
};

// Messages. SendMessageW on the user-interface thread calls the window at once; from
// another thread it waits until that thread has handled it, and answers 0 at once
// when the window is gone (or goes while the caller waits). PostMessageW queues the
// message for the user-interface thread from any thread.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// SendMessageW that says whether the window's procedure received the message: FALSE
// when there was no such window or it went before handling it (a payload the message
// carries is then still the sender's to free). The answer goes to result.
BOOL SendMessageDelivered(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT *result = nullptr);
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
BOOL IsWindow(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint);
BOOL DestroyWindow(HWND hwnd);
BOOL GetWindowRect(HWND hwnd, RECT *rc);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL GetCursorPos(POINT *pt);
// The state of a key as of the input message being handled (as the system keeps it
// in step with the message queue), else as it is now; the high bit is set when down.
short GetKeyState(int vkey);
// SM_CXDRAG, SM_CYDRAG: how far on either side of a press point the pointer may move
// before a drag begins (the desktop's drag distance); 0 for other indexes.
int GetSystemMetrics(int index);
// SPI_GETWORKAREA: the primary screen less the desktop's panels, in pixels, into the
// RECT that pv points to. FALSE for other actions or without a screen.
BOOL SystemParametersInfoW(UINT action, UINT param, void *pv, UINT winIni);
// The screen's logical pixels per inch in y (what LOGPIXELSY of a screen device
// context answers); a value set by SetScreenLogPixelsY replaces it (0: the screen's
// again), so that tests need not depend on the display.
int GetScreenLogPixelsY();
void SetScreenLogPixelsY(int dpi);
// number x numerator / denominator, rounded half away from zero, from a 64-bit product;
// -1 when the denominator is 0 or the result does not fit in an int.
int MulDiv(int number, int numerator, int denominator);
// Case-insensitive comparison by the collation of the user's locale: negative, zero
// or positive. A null text sorts before every other.
int lstrcmpiW(LPCWSTR a, LPCWSTR b);

// Shell and user services: through the replaceable interface of shell.h.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
BOOL FlashWindow(HWND hwnd, BOOL invert);
BOOL SetForegroundWindow(HWND hwnd);
HWND GetActiveWindow();
HWND GetForegroundWindow();
LPITEMIDLIST SHBrowseForFolderW(BROWSEINFOW *bi);
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR path); // path holds 260 units
// The same into a buffer of `units` units; FALSE (and an empty text) when the path
// does not fit, so a caller can ask again with a larger one.
BOOL SHGetPathFromIDListEx(PCIDLIST_ABSOLUTE pidl, LPWSTR path, DWORD units, DWORD flags);
void CoTaskMemFree(void *p);
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR dir, int show);
uintptr_t SHGetFileInfoW(LPCWSTR path, DWORD attributes, SHFILEINFOW *info, UINT size, UINT flags);
HRESULT SHGetImageList(int which, IImageList **list);
BOOL DestroyIcon(HICON icon);

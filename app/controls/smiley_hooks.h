#pragma once
// Creation of the kit's image control without any registration: while the hooks are
// installed, CoCreateInstance of the control's class id yields a new control in this
// process and ProgIDFromCLSID answers its program id; other class ids go on to the
// functions themselves. Start-up installs them and shutdown removes them.
#include "platform/kit/ole.h"

typedef HRESULT (*PFN_CoCreateInstance)(REFCLSID, IUnknown *, DWORD, REFIID, void **);
typedef HRESULT (*PFN_ProgIDFromCLSID)(REFCLSID, LPOLESTR *);
// The two functions as the process found them; while hooked, a way to call them.
extern PFN_CoCreateInstance g_pfnCoCreateInstance;
extern PFN_ProgIDFromCLSID g_pfnProgIDFromCLSID;

HRESULT HookedCoCreateInstance(REFCLSID clsid, IUnknown *outer, DWORD context, REFIID riid, void **object);
HRESULT HookedProgIDFromCLSID(REFCLSID clsid, LPOLESTR *progId);

// CoCreateInstance first, then ProgIDFromCLSID; false when either was not hooked.
bool InstallSmileyNoComHooks();
// The reverse order.
void RemoveSmileyNoComHooks();

// Picture decoding needs no start-up here; the token only records the calls.
bool GdiplusInit();
void GdiplusTerm();

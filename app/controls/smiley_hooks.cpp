/*
 * Lets the kit's image control be created and named without registration by swapping two COM entry
 * points for replacements that handle only CLSID_SSmileyCtrl. The two global pointers start at the
 * real functions, and the replacements forward every other class id through them. Install hooks
 * both functions and Remove unhooks them in the reverse order. GdiplusInit and GdiplusTerm only
 * set and clear a token.
 */
#include "app/controls/smiley_hooks.h"

#include <cwchar>

#include "platform/kit/smiley_ctrl.h"

using namespace SOUI;

PFN_CoCreateInstance g_pfnCoCreateInstance = &CoCreateInstance;
PFN_ProgIDFromCLSID g_pfnProgIDFromCLSID = &ProgIDFromCLSID;

static uintptr_t g_gdiplusToken = 0;

HRESULT HookedCoCreateInstance(REFCLSID clsid, IUnknown *outer, DWORD context, REFIID riid, void **object)
{
    // Other class ids go through the saved pointer, so whatever it holds answers them unchanged.
    if (clsid != CLSID_SSmileyCtrl)
        return g_pfnCoCreateInstance(clsid, outer, context, riid, object);
    // The null check comes before creation, so a null out-pointer never makes a control.
    if (!object)
        return E_POINTER;
    auto *ctrl = new SSmileyCtrl;
    HRESULT hr = ctrl->QueryInterface(riid, object);
    ctrl->Release(); // gone when the query failed
    return hr;
}

HRESULT HookedProgIDFromCLSID(REFCLSID clsid, LPOLESTR *progId)
{
    if (clsid != CLSID_SSmileyCtrl)
        return g_pfnProgIDFromCLSID(clsid, progId);
    if (!progId)
        return E_INVALIDARG;
    // n counts the terminator, so wmemcpy copies it too; a 10-character id allocates 11 OLECHARs.
    // The block comes from CoTaskMemAlloc because callers of ProgIDFromCLSID free the result with
    // CoTaskMemFree.
    const size_t n = std::wcslen(SMILEY_PROGID) + 1;
    auto *block = static_cast<LPOLESTR>(CoTaskMemAlloc(n * sizeof(OLECHAR)));
    if (!block)
        return E_OUTOFMEMORY;
    std::wmemcpy(block, SMILEY_PROGID, n);
    *progId = block;
    return S_OK;
}

bool InstallSmileyNoComHooks()
{
    // The first result is stored before the second call, so a failed first hook cannot
    // short-circuit the second.
    bool ok = SHookApi(&g_pfnCoCreateInstance, &HookedCoCreateInstance);
    return SHookApi(&g_pfnProgIDFromCLSID, &HookedProgIDFromCLSID) && ok;
}

void RemoveSmileyNoComHooks()
{
    SUnhookApi(&g_pfnProgIDFromCLSID, &HookedProgIDFromCLSID);
    SUnhookApi(&g_pfnCoCreateInstance, &HookedCoCreateInstance);
}

bool GdiplusInit()
{
    if (!g_gdiplusToken)
        g_gdiplusToken = 1;
    return true;
}

void GdiplusTerm()
{
    if (g_gdiplusToken)
        g_gdiplusToken = 0;
}

#pragma once
// Objects embedded in the rich edit (EM_GETOLEINTERFACE, EM_SETOLECALLBACK): the
// rich edit's OLE interface, its callback and the object interface it draws through,
// with the operations the user interface uses.
#include "platform/kit/ole.h"
#include "platform/kit/render.h"

#define DVASPECT_CONTENT 1u
#define OLECLOSE_NOSAVE 1u

// The rich edit's site for its objects. Asked for an interface it does not have, it
// passes the question on to the rich edit's OLE callback, so an object reaches what
// the callback offers (the image host).
struct IOleClientSite : IUnknown {
};

// An embedded object, as the rich edit uses it.
struct IOleObject : IUnknown {
    virtual HRESULT SetClientSite(IOleClientSite *site) = 0;
    // Size in pixels.
    virtual HRESULT GetExtent(DWORD aspect, SIZE *size) = 0;
    // The object leaves the rich edit: it lets go of its site and what it reached
    // through it.
    virtual HRESULT Close(DWORD saveOption) = 0;
    // Draws the object into bounds, given in the host window's client coordinates
    // (the view interface's Draw on Windows).
    virtual HRESULT Draw(DWORD aspect, SOUI::IRenderTarget *rt, LPCRECT bounds) = 0;
};

inline constexpr IID IID_IOleObject = {0x00000112, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleClientSite = {0x00000118, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IRichEditOle = {0x00020D00, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IRichEditOleCallback = {0x00020D03, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

#define REO_CP_SELECTION ((LONG)-1)
#define REO_IOB_SELECTION ((LONG)-1)
#define REO_IOB_USE_CP ((LONG)-2)
#define REO_GETOBJ_NO_INTERFACES 0x00000000u
#define REO_GETOBJ_POLEOBJ 0x00000001u
#define REO_GETOBJ_PSTG 0x00000002u
#define REO_GETOBJ_POLESITE 0x00000004u
#define REO_GETOBJ_ALL_INTERFACES 0x00000007u
#define REO_BELOWBASELINE 0x00000002u

struct REOBJECT {
    DWORD cbStruct;
    LONG cp; // character position; REO_CP_SELECTION inserts in place of the selection
    CLSID clsid;
    IOleObject *poleobj;
    IStorage *pstg;
    IOleClientSite *polesite;
    SIZE sizel;
    DWORD dvaspect;
    DWORD dwFlags;
    DWORD dwUser;
};

struct IRichEditOle : IUnknown {
    virtual HRESULT GetClientSite(IOleClientSite **site) = 0;
    virtual LONG GetObjectCount() = 0;
    // Object iob in text order, or with REO_IOB_USE_CP the one at object->cp; the
    // interfaces that flags ask for come with a reference each.
    virtual HRESULT GetObject(LONG iob, REOBJECT *object, DWORD flags) = 0;
    // Puts the object at object->cp (one character). The rich edit keeps a reference
    // to the object, its storage and its site; without a storage it asks its callback
    // for one.
    virtual HRESULT InsertObject(REOBJECT *object) = 0;
};

struct IOleInPlaceFrame;
struct IOleInPlaceUIWindow;
struct OLEINPLACEFRAMEINFO;
struct IDataObject;
typedef WORD CLIPFORMAT;
struct CHARRANGE {
    LONG cpMin, cpMax;
};
struct HMENU__;
typedef HMENU__ *HMENU;

// The rich edit's OLE callback, in the system's slot order.
struct IRichEditOleCallback : IUnknown {
    virtual HRESULT GetNewStorage(IStorage **storage) = 0;
    virtual HRESULT GetInPlaceContext(IOleInPlaceFrame **frame, IOleInPlaceUIWindow **doc,
                                      OLEINPLACEFRAMEINFO *info) = 0;
    virtual HRESULT ShowContainerUI(BOOL show) = 0;
    virtual HRESULT QueryInsertObject(CLSID *clsid, IStorage *storage, LONG cp) = 0;
    virtual HRESULT DeleteObject(IOleObject *object) = 0;
    virtual HRESULT QueryAcceptData(IDataObject *data, CLIPFORMAT *format, DWORD reco, BOOL really,
                                    HGLOBAL metaPict) = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL enterMode) = 0;
    virtual HRESULT GetClipboardData(CHARRANGE *range, DWORD reco, IDataObject **data) = 0;
    virtual HRESULT GetDragDropEffect(BOOL drag, DWORD keyState, DWORD *effect) = 0;
    virtual HRESULT GetContextMenu(WORD selType, IOleObject *object, CHARRANGE *range, HMENU *menu) = 0;
};

/*
 * Declares the event records and the per-element event set. Each event class passes itself to
 * TplEventArgs, so GetID returns that class's EventID; SOUI_EVENT supplies the class name, the id
 * enum and the constructor. Fields after the macro are public and default to -1, null or zero.
 */
#pragma once
// Kit events: a record per event (sender, sender's id and name, bubbling, handled
// count, event fields) delivered to the sender's subscribers and then to its host
// window's event map.
#include "platform/kit/sobject.h"

#include <functional>
#include <vector>

namespace SOUI {

class SWindow;

// Each id is the EventID of one event class below, and each trailing name is the class name that
// SOUI_EVENT gives it.
enum {
    EVT_CMD = 10000,           // "on_command": a button, radio or link was clicked
    EVT_VISIBLECHANGED = 10006, // "on_visible_changed"
    EVT_STATECHANGED = 10007,  // "on_state_changed"
    EVT_TAB_SELCHANGED = 11000, // "on_tab_sel_changed"
    EVT_RE_NOTIFY = 12000,     // "on_richedit_notify"
    EVT_LC_SELCHANGING = 13000, // "on_listctrl_sel_changing"
    EVT_LC_SELCHANGED = 13001, // "on_listctrl_sel_changed"
    EVT_TC_SELCHANGED = 15001, // "on_treectrl_sel_changed"
    EVT_TC_CHECKSTATE = 15003, // "on_treectrl_item_check"
    EVT_HEADER_CLICK = 18000,  // "on_header_click"
    EVT_HEADER_ITEMCHANGING = 18001, // "on_header_item_changing"
    EVT_HEADER_ITEMCHANGED = 18002,  // "on_header_item_changed"
    EVT_HEADER_ITEMSWAP = 18003,     // "on_header_item_swap"
};

class EventArgs : public SObject {
    SOUI_CLASS_NAME(EventArgs, SObject, L"eventargs")
public:
    // The sender is only stored, not owned.
    explicit EventArgs(SObject *pSender) : sender(pSender) {}
    virtual int GetID() const = 0;
    // Returns null when the sender is not an SWindow.
    SWindow *Sender() const;

    SObject *sender;
    int idFrom = 0;
    SStringW nameFrom;
    BOOL bubbleUp = TRUE;
    // Raised by SEventSet::FireEvent once for each subscriber that returns true.
    UINT handled = 0;
};

// T is the derived event class, which must declare an EventID enum; SOUI_EVENT provides it.
template <class T>
class TplEventArgs : public EventArgs {
public:
    explicit TplEventArgs(SObject *pSender) : EventArgs(pSender) {}
    int GetID() const override { return T::EventID; }
};

// Declares an event class: its name (the class name) and id.
#define SOUI_EVENT(theclass, evtname, evtid)                                                            \
    SOUI_CLASS_NAME(theclass, TplEventArgs<theclass>, evtname)                                          \
public:                                                                                                 \
    enum { EventID = evtid };                                                                           \
    explicit theclass(SObject *pSender) : TplEventArgs<theclass>(pSender) {}

// The id and name of an event class, for SEventSet::addEvent.
#define EVENTID(theclass) theclass::EventID, theclass::GetClassName()

class EventCmd : public TplEventArgs<EventCmd> {
    SOUI_EVENT(EventCmd, L"on_command", EVT_CMD)
};

class EventSwndVisibleChanged : public TplEventArgs<EventSwndVisibleChanged> {
    SOUI_EVENT(EventSwndVisibleChanged, L"on_visible_changed", EVT_VISIBLECHANGED)
    BOOL bVisible = FALSE;
};

class EventSwndStateChanged : public TplEventArgs<EventSwndStateChanged> {
    SOUI_EVENT(EventSwndStateChanged, L"on_state_changed", EVT_STATECHANGED)
    DWORD dwOldState = 0;
    DWORD dwNewState = 0;
};

class EventTabSelChanged : public TplEventArgs<EventTabSelChanged> {
    SOUI_EVENT(EventTabSelChanged, L"on_tab_sel_changed", EVT_TAB_SELCHANGED)
    int uOldSel = -1;
    int uNewSel = -1;
};

class EventRENotify : public TplEventArgs<EventRENotify> {
    SOUI_EVENT(EventRENotify, L"on_richedit_notify", EVT_RE_NOTIFY)
    DWORD iNotify = 0;
    void *pv = nullptr;
    HRESULT hr = S_OK;
};

class EventLCSelChanging : public TplEventArgs<EventLCSelChanging> {
    SOUI_EVENT(EventLCSelChanging, L"on_listctrl_sel_changing", EVT_LC_SELCHANGING)
    int iNewSel = -1;
    int iOldSel = -1;
    BOOL bCancel = FALSE;
};

class EventLCSelChanged : public TplEventArgs<EventLCSelChanged> {
    SOUI_EVENT(EventLCSelChanged, L"on_listctrl_sel_changed", EVT_LC_SELCHANGED)
    int iNewSel = -1;
    int iOldSel = -1;
};

typedef void *HSTREEITEM;

class EventTCSelChanged : public TplEventArgs<EventTCSelChanged> {
    SOUI_EVENT(EventTCSelChanged, L"on_treectrl_sel_changed", EVT_TC_SELCHANGED)
    HSTREEITEM hOldSel = nullptr;
    HSTREEITEM hNewSel = nullptr;
};

class EventTCCheckState : public TplEventArgs<EventTCCheckState> {
    SOUI_EVENT(EventTCCheckState, L"on_treectrl_item_check", EVT_TC_CHECKSTATE)
    HSTREEITEM hItem = nullptr;
    UINT uCheckState = 0;
};

class EventHeaderClick : public TplEventArgs<EventHeaderClick> {
    SOUI_EVENT(EventHeaderClick, L"on_header_click", EVT_HEADER_CLICK)
    int iItem = -1; // display index
};

class EventHeaderItemChanging : public TplEventArgs<EventHeaderItemChanging> {
    SOUI_EVENT(EventHeaderItemChanging, L"on_header_item_changing", EVT_HEADER_ITEMCHANGING)
    int iItem = -1;
    int nWidth = 0;
};

class EventHeaderItemChanged : public TplEventArgs<EventHeaderItemChanged> {
    SOUI_EVENT(EventHeaderItemChanged, L"on_header_item_changed", EVT_HEADER_ITEMCHANGED)
    int iItem = -1;
    int nWidth = 0;
};

class EventHeaderItemSwap : public TplEventArgs<EventHeaderItemSwap> {
    SOUI_EVENT(EventHeaderItemSwap, L"on_header_item_swap", EVT_HEADER_ITEMSWAP)
    int iOldIndex = -1;
    int iNewIndex = -1;
};

// The events an element raises and their subscribers. A subscriber answers whether
// it handled the event; each such answer raises the event's handled count.
class SEventSet {
public:
    typedef std::function<bool(EventArgs *)> Subscriber;

    void addEvent(int id, LPCWSTR name);
    bool isEventPresent(int id) const;
    SStringW eventName(int id) const;
    // Answers a token for unsubscribeEvent.
    int subscribeEvent(int id, Subscriber fn);
    // Binds a member function to obj. obj is not owned and must outlive the subscription.
    template <class C> int subscribeEvent(int id, bool (C::*fn)(EventArgs *), C *obj)
    {
        return subscribeEvent(id, [fn, obj](EventArgs *e) { return (obj->*fn)(e); });
    }
    bool unsubscribeEvent(int id, int token);
    void FireEvent(EventArgs &evt);
    // While muted, FireEvent returns without calling any subscriber or changing handled.
    void SetMutedState(bool muted) { m_muted = muted; }

private:
    struct Sub {
        int id;
        int token;
        Subscriber fn;
    };
    // Pairs of event id and name; addEvent ignores an id that is already present, and lookups are
    // linear.
    std::vector<std::pair<int, SStringW>> m_events;
    std::vector<Sub> m_subs;
    int m_nextToken = 1;
    bool m_muted = false;
};

} // namespace SOUI

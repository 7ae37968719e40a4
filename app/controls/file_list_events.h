#pragma once
// The file list's own events; it raises the kit's list selection events
// (EventLCSelChanging, EventLCSelChanged) too.
#include "platform/kit/event.h"

namespace SOUI {

enum {
    EVT_FL_CLICK = 13020,     // "on_filelist_click"
    EVT_FL_DBCLICK = 13021,   // "on_filelist_dbclick"
    EVT_FL_MENU = 13022,      // "on_filelist_menu"
    EVT_FL_COLCLICK = 13023,  // "on_filelist_colclick"
    EVT_FL_BEGINDRAG = 13025, // "on_filelist_begindrag"
};

// Left-button release over the row that was pressed (-1: empty space).
class EventFLClick : public TplEventArgs<EventFLClick> {
    SOUI_EVENT(EventFLClick, L"on_filelist_click", EVT_FL_CLICK)
    int iItem = -1;
};

// Left double-click: the row under the pointer (-1: empty space).
class EventFLDBClick : public TplEventArgs<EventFLDBClick> {
    SOUI_EVENT(EventFLDBClick, L"on_filelist_dbclick", EVT_FL_DBCLICK)
    int iItem = -1;
};

// Right-button release over the row that was pressed, with the pointer in window
// coordinates.
class EventFLMenu : public TplEventArgs<EventFLMenu> {
    SOUI_EVENT(EventFLMenu, L"on_filelist_menu", EVT_FL_MENU)
    int iItem = -1;
    int x = 0;
    int y = 0;
};

// A header item was clicked: its column's order value and whether its new sort mark
// is ascending. A handler that marks it handled sorts the rows itself.
class EventFLColClick : public TplEventArgs<EventFLColClick> {
    SOUI_EVENT(EventFLColClick, L"on_filelist_colclick", EVT_FL_COLCLICK)
    int iCol = -1;
    BYTE bAscending = 0;
};

// The pointer moved with the left button held after a press on a flagged row.
class EventFLBeginDrag : public TplEventArgs<EventFLBeginDrag> {
    SOUI_EVENT(EventFLBeginDrag, L"on_filelist_begindrag", EVT_FL_BEGINDRAG)
    int iItem = -1;
};

} // namespace SOUI

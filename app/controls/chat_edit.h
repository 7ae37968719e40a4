#pragma once
// SChatEdit ("chatedit"): a rich edit that appends messages written in a small markup
// (colour, face, size, bold, italic, underline, strike-out, links and inline pictures)
// and raises EventChatEditKeyReturn when Return is pressed in it. Pictures need the
// rich edit's image host (AttachSmileyHost); without it a "smiley" inserts nothing.
#include "platform/kit/richedit.h"

#include <pugixml.hpp>

namespace SOUI {

#define EVT_CHATEDIT_KEYRETURN 10000500

class EventChatEditKeyReturn : public TplEventArgs<EventChatEditKeyReturn> {
    SOUI_EVENT(EventChatEditKeyReturn, L"on_chatedit_key_return", EVT_CHATEDIT_KEYRETURN)
    int nReserved = 0; // always 0
};

// Elements nested deeper than this keep the format of the element at this depth, so
// hostile markup can't exhaust the stack.
#define CHATEDIT_MAX_MARKUP_DEPTH 64
// A "size" value (pixels) above this counts as this.
#define CHATEDIT_MAX_SIZE_VALUE 1000
// The longest "font" face in UTF-16 units.
#define CHATEDIT_MAX_FACE_UNITS 30

class SChatEdit : public SRichEdit {
    SOUI_CLASS_NAME(SChatEdit, SRichEdit, L"chatedit")
public:
    SChatEdit();
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT &result) override;

    // Appends a message at the end, after a line break when newLine is set, and
    // scrolls to the bottom. False, with nothing changed, when it is not well-formed.
    BOOL AppendMsg(LPCWSTR msg, BOOL newLine = FALSE, BOOL canUndo = FALSE);
    // The same for a message parsed already (its element's children are the message).
    BOOL AppendMsgNode(pugi::xml_node msg, BOOL newLine = FALSE, BOOL canUndo = FALSE);
    // Replaces the selection with a message; false, with nothing changed, when it is
    // not well-formed.
    BOOL InsertMsg(LPCWSTR msg, BOOL canUndo = FALSE);
    // The text as markup again: every picture as a "smiley" element, text and values
    // escaped so that the result parses back to the same content.
    SStringW GetFormattedText();

protected:
    // Inserts node (and its children) at pos with parentFormat as the enclosing format;
    // answers the number of characters inserted.
    int AppendFormatText(pugi::xml_node node, const CHARFORMAT2W &parentFormat, int pos, BOOL canUndo, int depth);
    // The subtree of node as text only, in the format fmt (beyond the nesting bound).
    int AppendFlatText(pugi::xml_node node, const CHARFORMAT2W &fmt, int pos, BOOL canUndo);
    int InsertText(const SStringW &text, const CHARFORMAT2W &fmt, int pos, BOOL canUndo);
    // 1 when the picture the element names went in at pos, else 0.
    int InsertSmiley(pugi::xml_node node, int pos);
    // The caret's format at pos, automatic colour cleared.
    CHARFORMAT2W FormatAt(int pos);
};

// The markup's tag names.
extern const char *const g_chatTagColor;
extern const char *const g_chatTagFont;
extern const char *const g_chatTagUnderline;
extern const char *const g_chatTagItalic;
extern const char *const g_chatTagBold;
extern const char *const g_chatTagStrike;
extern const char *const g_chatTagLink;
extern const char *const g_chatTagSize;
extern const char *const g_chatTagSmiley;

// Parses "<msg>" + text + "</msg>" from UTF-16; false when it is not well-formed.
bool ParseChatMsg(LPCWSTR text, pugi::xml_document &doc);
// The face a "font" value gives: at most CHATEDIT_MAX_FACE_UNITS UTF-16 units, cut
// before a character that would not fit whole.
SStringW ChatFaceName(const SStringW &value);
// The twips a "size" value gives at the screen's pixels per inch (absent: 12).
LONG ChatSizeTwips(const char *value);

} // namespace SOUI

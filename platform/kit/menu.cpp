/*
 * Gives menus a Qt pop-up: LoadMenu reads the look from a menu resource's root attributes and
 * turns it into a style sheet and font, AppendMenu adds actions whose trigger records their id and
 * closes the menu, and TrackPopupMenu runs the menu modally and hands the recorded id back or
 * posts it. The item list and the QMenu's actions stay in step by index, which ChooseShownItem
 * relies on. A global pointer names the innermost menu being shown, restored as nested menus
 * return.
 */
#include "platform/kit/menu.h"

#include "platform/kit/app.h"
#include "platform/kit/qt_bridge.h"
#include "platform/kit/values.h"
#include "platform/kit/winuser.h"

#include <QAction>
#include <QMenu>
#include <pugixml.hpp>

namespace SOUI {

// Innermost menu inside TrackPopupMenu's exec; null when none is shown.
static SMenu *g_shown = nullptr;

SMenu::SMenu() : m_menu(new QMenu) {}

SMenu::~SMenu()
{
    // Clearing it keeps GetShown from returning a destroyed menu.
    if (g_shown == this)
        g_shown = nullptr;
    delete m_menu;
}

BOOL SMenu::LoadMenu(LPCWSTR resId)
{
    SApplication *app = SApplication::getSingletonPtr();
    pugi::xml_document doc;
    // With no application or an unreadable resource, the menu keeps Qt's default look and the
    // function fails after logging.
    if (app == nullptr || !app->LoadXmlDocment(doc, SStringW(resId))) {
        SLogW(L"menu [%s] was not found or is not well-formed", resId);
        return FALSE;
    }
    pugi::xml_node top = doc.document_element();
    // Reads an attribute of the resource's root element as UTF-8 and passes it through the
    // application's value translation.
    auto attr = [&](const char *n) { return app->TranslateValue(S_CA2W(top.attribute(n).value(), CP_UTF8)); };
    COLORREF bg = RGBA(0x33, 0x33, 0x33, 0xff), fg = RGBA(0xff, 0xff, 0xff, 0xff), sel = RGBA(0xdd, 0x24, 0x21, 0xff);
    ParseColor(attr("colorBkgnd"), bg);
    ParseColor(attr("colorText"), fg);
    ParseColor(attr("colorTextSel"), sel);
    const int height = ParseIntOr(attr("itemHeight"), 30);
    const int textMargin = ParseIntOr(attr("textMargin"), 8);
    const int iconMargin = ParseIntOr(attr("iconMargin"), 4);
    // A maximum width of 0, the default, adds no max-width rule to the style sheet.
    const int maxWidth = ParseIntOr(attr("maxWidth"), 0);
    QFont font = app->GetDefFont();
    SStringW f = attr("font");
    // Only the "size:N" form is understood, and only with N above zero: "size:14" gives a 14-pixel
    // font; any other value keeps the default font.
    if (f.compare(0, 5, L"size:") == 0 && ParseIntOr(f.substr(5), 0) > 0)
        font.setPixelSize(ParseIntOr(f.substr(5), 0));
    m_menu->setFont(font);
    // Items get textMargin on the right and textMargin + iconMargin on the left: the defaults give
    // "padding: 0 8px 0 12px" with a 30px minimum height. The selected item's background is the
    // menu background lightened by 130%.
    const QString css = QStringLiteral("QMenu { background: %1; border: 0; padding: 0; }"
                                       "QMenu::item { color: %2; padding: 0 %3px 0 %4px; min-height: %5px;%6 }"
                                       "QMenu::item:selected { color: %7; background: %8; }")
                            .arg(ToQColor(bg).name(), ToQColor(fg).name())
                            .arg(textMargin)
                            .arg(textMargin + iconMargin)
                            .arg(height)
                            .arg(maxWidth > 0 ? QStringLiteral(" max-width: %1px;").arg(maxWidth) : QString())
                            .arg(ToQColor(sel).name(), ToQColor(bg).lighter(130).name());
    m_menu->setStyleSheet(css);
    return TRUE;
}

BOOL SMenu::AppendMenu(UINT, UINT_PTR id, LPCWSTR text)
{
    // The flags are ignored. The item is stored before its action is added, so index i of m_items
    // is the i-th action; a null text is stored as empty.
    m_items.push_back({id, SStringW(text != nullptr ? text : L"")});
    QAction *action = m_menu->addAction(ToQ(text));
    // The connection lives on the QMenu, and closing it ends the exec in TrackPopupMenu.
    QObject::connect(action, &QAction::triggered, m_menu, [this, id] {
        m_chosen = id;
        m_menu->close();
    });
    return TRUE;
}

UINT SMenu::TrackPopupMenu(UINT flags, int x, int y, HWND owner)
{
    // Clearing the choice first means a menu dismissed without a pick answers 0; for the same
    // reason an item with id 0 reads as no choice.
    m_chosen = 0;
    // The previous shown menu is kept so that a menu shown from inside another's exec restores it
    // on return.
    SMenu *outer = g_shown;
    g_shown = this;
    m_menu->exec(QPoint(x, y));
    g_shown = outer;
    const UINT_PTR chosen = m_chosen;
    if (chosen == 0)
        return 0;
    if (flags & TPM_RETURNCMD)
        return static_cast<UINT>(chosen);
    // Only the low 16 bits of the id go in wParam; TRUE is returned even when there is no owner to
    // post to.
    if (owner != nullptr)
        PostMessageW(owner, WM_COMMAND, chosen & 0xffff, 0);
    return TRUE;
}

SMenu *SMenu::GetShown()
{
    return g_shown;
}

BOOL SMenu::ChooseShownItem(UINT_PTR id)
{
    const QList<QAction *> actions = m_menu->actions();
    // Items are matched to actions by index, and the first item with the id is triggered; the
    // trigger runs the same handler as a click, so it records the id and closes the menu.
    for (size_t i = 0; i < m_items.size() && i < static_cast<size_t>(actions.size()); i++)
        if (m_items[i].id == id) {
            actions[static_cast<int>(i)]->trigger();
            return TRUE;
        }
    return FALSE;
}

} // namespace SOUI

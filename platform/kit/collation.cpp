// Text comparison by the user's locale, as the list controls sort their rows.
#include "platform/kit/qt_bridge.h"
#include "platform/kit/winuser.h"

#include <QCollator>
#include <QLocale>

int lstrcmpiW(LPCWSTR a, LPCWSTR b)
{
    if (!a || !b)
        return (a ? 1 : 0) - (b ? 1 : 0);
    // A collator is costly to make and a sort asks many times.
    thread_local QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    int r = collator.compare(SOUI::ToQ(a), SOUI::ToQ(b));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

#pragma once
// The application object and test resources every kit test shares, and bounded
// event processing (no test waits on a timer or a real user).
#include "platform/kit/app.h"
#include "platform/kit/hostwnd.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

inline SOUI::SApplication *kit_app()
{
    static SOUI::SApplication *app = [] {
        auto *a = new SOUI::SApplication(nullptr, nullptr, L"SOUIHOST");
        static const SOUI::SNamedID::NAMEDVALUE ids[] = {
            // deliberately out of order: the table is ordered on installation
            {L"title_name", 65554}, {L"btn_close", 65537}, {L"pro_text", 65561},
            {L"flush_str1", 65563}, {L"btn_dir_ok", 1},     {L"btn_dir_cancel", 65560},
            {L"tree", 65586},
        };
        a->InitXmlNamedID(ids, static_cast<int>(sizeof(ids) / sizeof(ids[0])), FALSE);
        a->AddResProvider(SOUI::CreateResProvider(QStringLiteral(":/kittest")), L"uidef:xml_init");
        return a;
    }();
    return app;
}

// Handles queued events until done() or until max_rounds passes have found nothing
// more to do; answers done().
inline bool pump_until(const std::function<bool()> &done, int max_ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > max_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline void pump_events()
{
    for (int i = 0; i < 5; i++)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

#pragma once
// The kit application every test of the custom controls shares: the program's own
// control classes and its resources (UI definition, skins, page layouts), and the
// tests' layouts: the pages' lists in their shipped layouts, an empty window, a window
// with one rich edit.
#include "app/controls/control_classes.h"
#include "app/program_resources.h"
#include "platform/kit/app.h"

#include <QString>

inline SOUI::SApplication *controls_app()
{
    static SOUI::SApplication *app = [] {
        auto *a = new SOUI::SApplication(nullptr, nullptr, L"SOUIHOST");
        RegisterCustomControls(*a); // before the UI definition: its skin table names "sysiconlist"
        a->AddResProvider(CreateProgramResProvider(), L"uidef:xml_init");
        a->AddResProvider(SOUI::CreateResProvider(QStringLiteral(":/controlstest")), nullptr);
        return a;
    }();
    return app;
}

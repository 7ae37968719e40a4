#include "app/program_resources.h"

#include <QtGlobal>

// The resources live in this static library: their initialiser runs only when called.
static void init_program_resources()
{
    Q_INIT_RESOURCE(uires);
}

SOUI::IResProvider *CreateProgramResProvider()
{
    init_program_resources();
    return SOUI::CreateResProvider(QStringLiteral(PROGRAM_RESOURCE_ROOT));
}

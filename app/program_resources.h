#pragma once
// The executable's own user-interface resources: the folder uires/ (its index
// uires.idx, the layouts) compiled into the program under ":/uires".
#include "platform/kit/res.h"

#define PROGRAM_RESOURCE_ROOT ":/uires"

// A kit resource provider over them (the caller owns it; the application takes it
// with AddResProvider). Null only when the compiled-in index is missing.
SOUI::IResProvider *CreateProgramResProvider();

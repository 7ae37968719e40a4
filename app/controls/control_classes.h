#pragma once
// Registers the program's own kit classes: the controls "pathbar" and "filelist"
// and the skin "sysiconlist". Start-up calls it before the UI definition loads (its
// skin table names "sysiconlist"). A class already registered is kept, never
// replaced; answers whether all three were entered.
#include "platform/kit/sobject.h"

bool RegisterCustomControls(SOUI::SObjectFactoryMgr &factories);

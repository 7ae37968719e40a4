#pragma once
// Registers the program's own kit classes: the controls "chatedit", "pathbar" and
// "filelist" and the skin "sysiconlist", in that order. Start-up calls it before the
// UI definition loads (its skin table names "sysiconlist"). A class already registered
// is kept, never replaced; answers whether all four were entered.
#include "platform/kit/sobject.h"

bool RegisterCustomControls(SOUI::SObjectFactoryMgr &factories);

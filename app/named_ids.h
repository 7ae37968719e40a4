#pragma once
// The named control ids: every named element of the program's layouts gets its id
// from this table (an explicit "IDOK", "IDCANCEL" or "IDCLOSE" wins). The dialogs
// rely on it: "btn_dir_ok" carries 1, the OK command. Sorted by name in code-unit
// order, as the kit is told.
#include "platform/kit/sobject.h"

#define NAMED_ID_COUNT 43

extern const SOUI::SNamedID::NAMEDVALUE namedXmlID[NAMED_ID_COUNT];

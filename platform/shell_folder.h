#pragma once
// The shell's local application-data folder (CSIDL_LOCAL_APPDATA) on this
// system: $LOCALAPPDATA, else $XDG_DATA_HOME, else $HOME/.local/share (empty
// variables count as unset). Empty when none is known. Nothing is created.
#include <string>

std::string platform_local_appdata_folder();

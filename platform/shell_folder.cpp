/*
 * Finds the local application-data folder from environment variables in a fixed order of
 * preference; env_value treats a set but empty variable as unset.
 */
#include "platform/shell_folder.h"

#include <cstdlib>

static const char *env_value(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v ? v : nullptr;
}

std::string platform_local_appdata_folder()
{
    if (const char *v = env_value("LOCALAPPDATA"))
        return v;
    if (const char *v = env_value("XDG_DATA_HOME"))
        return v;
    if (const char *home = env_value("HOME"))
        return std::string(home) + "/.local/share";
    return std::string();
}

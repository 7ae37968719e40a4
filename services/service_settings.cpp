/*
 * The getters share one lookup, setting, which reads the environment on every call, so a change to
 * the process environment takes effect at the next call; when the variable is unset, the value
 * compiled in through the matching macro is used.
 */
#include "services/service_settings.h"

#include <cstdlib>

#ifndef RECOVERY_API_BASE_URL_BUILD
// A build that defines none of these macros gets empty texts, so every getter still compiles and
// returns a value.
#define RECOVERY_API_BASE_URL_BUILD ""
#endif
#ifndef RECOVERY_API_KEY_BUILD
#define RECOVERY_API_KEY_BUILD ""
#endif
#ifndef RECOVERY_ID_SALT_HEAD_BUILD
#define RECOVERY_ID_SALT_HEAD_BUILD ""
#endif
#ifndef RECOVERY_ID_SALT_TAIL_BUILD
#define RECOVERY_ID_SALT_TAIL_BUILD ""
#endif
#ifndef RECOVERY_CA_FILE_BUILD
#define RECOVERY_CA_FILE_BUILD ""
#endif
#ifndef RECOVERY_WEBSITE_URL_BUILD
#define RECOVERY_WEBSITE_URL_BUILD ""
#endif
#ifndef RECOVERY_SUPPORT_URL_BUILD
#define RECOVERY_SUPPORT_URL_BUILD ""
#endif
#ifndef RECOVERY_TUTORIAL_URL_BUILD
#define RECOVERY_TUTORIAL_URL_BUILD ""
#endif
#ifndef RECOVERY_AD_URL_BUILD
#define RECOVERY_AD_URL_BUILD ""
#endif

static SStringA setting(const char *env_name, const char *build_value)
{
    // A null pointer means the variable is unset; only then does the build value apply.
    const char *v = std::getenv(env_name);
    return SStringA(v ? v : build_value);
}

SStringA GetApiBaseUrl() { return setting("RECOVERY_API_BASE_URL", RECOVERY_API_BASE_URL_BUILD); }
SStringA GetApiKey() { return setting("RECOVERY_API_KEY", RECOVERY_API_KEY_BUILD); }
SStringA GetMachineIdSaltHead() { return setting("RECOVERY_ID_SALT_HEAD", RECOVERY_ID_SALT_HEAD_BUILD); }
SStringA GetMachineIdSaltTail() { return setting("RECOVERY_ID_SALT_TAIL", RECOVERY_ID_SALT_TAIL_BUILD); }
SStringA GetApiCaFile() { return setting("RECOVERY_CA_FILE", RECOVERY_CA_FILE_BUILD); }
SStringA GetWebsiteUrl() { return setting("RECOVERY_WEBSITE_URL", RECOVERY_WEBSITE_URL_BUILD); }
SStringA GetSupportUrl() { return setting("RECOVERY_SUPPORT_URL", RECOVERY_SUPPORT_URL_BUILD); }
SStringA GetTutorialUrl() { return setting("RECOVERY_TUTORIAL_URL", RECOVERY_TUTORIAL_URL_BUILD); }
SStringA GetAdUrl() { return setting("RECOVERY_AD_URL", RECOVERY_AD_URL_BUILD); }

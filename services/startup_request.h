#pragma once
// The signed request sent once at start-up. Its reply may announce a newer version
// (g_appInfo.updateAvailable) and allow the advertising button (g_appInfo.showAd).
#include "platform/kit/sstring.h"

// 32 characters, each an upper-case letter, a lower-case letter or a digit.
SStringA MakeNonceStr();

// Sends "Index/UserLogin/DoLoadInfo" to the web service and applies the reply to
// g_appInfo. Without an https:// base address nothing is sent. Failures of any
// kind leave both flags as they were.
void RequestLoadInfo();

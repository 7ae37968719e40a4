#pragma once
// Product settings of the web service and of the machine identifier. None is a
// literal in the code: each comes from the environment variable of its name when
// that is set (even to an empty text), otherwise from the build configuration
// (CMake cache variables of the same names), otherwise it is empty.
#include "platform/kit/sstring.h"

// Web service base address, "https://" + host + "/"; empty means no start-up request.
SStringA GetApiBaseUrl();           // RECOVERY_API_BASE_URL
// Application key: mixed into the signed text of the start-up request, never sent.
SStringA GetApiKey();               // RECOVERY_API_KEY
// The two fixed salts (4 characters each for the product) around the identifiers.
SStringA GetMachineIdSaltHead();    // RECOVERY_ID_SALT_HEAD
SStringA GetMachineIdSaltTail();    // RECOVERY_ID_SALT_TAIL
// Certificate-authority file that verifies the web service; empty = system store.
SStringA GetApiCaFile();            // RECOVERY_CA_FILE

// The addresses the main window's links and menu open (empty: the link does nothing).
SStringA GetWebsiteUrl();  // RECOVERY_WEBSITE_URL: the product web site
SStringA GetSupportUrl();  // RECOVERY_SUPPORT_URL: the online support chat
SStringA GetTutorialUrl(); // RECOVERY_TUTORIAL_URL: the tutorial page
SStringA GetAdUrl();       // RECOVERY_AD_URL: the advertised product's page

#pragma once
// Hardware addresses of the machine's network adapters as hexadecimal text.
#include "platform/kit/sstring.h"

// Six bytes per adapter, "%02X" each, at most 2048 characters; empty on failure.
SStringA GetMacAddresses();

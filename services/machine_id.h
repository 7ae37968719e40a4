#pragma once
// The machine identifier: the MD5 digest of the processor identifier and the first
// physical disk's serial between two fixed salts, as four groups of eight lower-case
// hexadecimal digits ("xxxxxxxx-xxxxxxxx-xxxxxxxx-xxxxxxxx").
#include "platform/kit/sstring.h"

// CPUID leaf 1 as "%08X%08X" of EDX and EAX, then leaf 3 of EDX and ECX.
SStringA GetCpuId();

// The identifier of the given inputs; records them and the digest in the [log]
// section of the configuration file (cpuNum, hdNum, md5), which only an existing
// file takes.
SStringA MakeMachineId(const SStringA &cpuId, const SStringA &diskSerial, const SStringA &configPath);

// MakeMachineId over this machine's processor and physical drive 0.
SStringA GetMachineId(const SStringA &configPath);

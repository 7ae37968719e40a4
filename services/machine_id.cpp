/*
 * Derives the machine identifier by placing the CPU identification text and the disk-0 serial
 * between two salt texts, hashing the result with MD5 and splitting the 32-digit hex digest into
 * four groups of eight joined by hyphens. Each call also writes the CPU text, the serial and the
 * digest to the "log" section of the given configuration file.
 */
#include "services/machine_id.h"

#include "services/disk_serial.h"
#include "services/ini_file.h"
#include "services/md5.h"
#include "services/service_settings.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

SStringA GetCpuId()
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    SStringA id;
#if defined(__x86_64__) || defined(__i386__)
    // Leaf 1's EDX and EAX, then leaf 3's EDX and ECX, eight hex digits each, give 32 characters;
    // on other architectures all four stay zero.
    __cpuid(1, eax, ebx, ecx, edx);
#endif
    id.Format("%08X%08X", edx, eax);
    eax = ebx = ecx = edx = 0;
#if defined(__x86_64__) || defined(__i386__)
    __cpuid_count(3, 0, eax, ebx, ecx, edx);
#endif
    id.AppendFormat("%08X%08X", edx, ecx);
    return id;
}

SStringA MakeMachineId(const SStringA &cpuId, const SStringA &diskSerial, const SStringA &configPath)
{
    std::string input = GetMachineIdSaltHead() + cpuId + diskSerial + GetMachineIdSaltTail();
    CMD5 md5;
    md5.Compute(input.data(), input.size());
    SStringA hex = md5.ToHexString();

    // The inputs and the digest are recorded; the salted text is not.
    IniWriteString("log", "cpuNum", cpuId, configPath);
    IniWriteString("log", "hdNum", diskSerial, configPath);
    IniWriteString("log", "md5", hex, configPath);

    // A 32-digit digest d becomes d[0,8) "-" d[8,16) "-" d[16,24) "-" d[24,32), 35 characters in
    // all.
    return SStringA(hex.substr(0, 8) + "-" + hex.substr(8, 8) + "-" + hex.substr(16, 8) + "-" + hex.substr(24, 8));
}

SStringA GetMachineId(const SStringA &configPath)
{
    return MakeMachineId(GetCpuId(), GetDisk0Serial(), configPath);
}

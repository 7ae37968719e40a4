// Link stand-ins for the kernel calls of the physical-drive serial query, which the
// platform layer does not provide yet. Every test here answers the query through
// FakeDiskScope, so these are never called; they are weak, so the platform's own
// definitions take their place as soon as they exist. Remove this file then.
#include "platform/win32.h"

#include <cstdio>
#include <cstdlib>

static void not_provided(const char *call)
{
    std::fprintf(stderr, "%s is not provided by the platform layer yet\n", call);
    std::abort();
}

__attribute__((weak)) HANDLE CreateFileW(const wchar_t *, DWORD, DWORD, void *, DWORD, DWORD, HANDLE)
{
    not_provided("CreateFileW");
    return INVALID_HANDLE_VALUE;
}

__attribute__((weak)) BOOL DeviceIoControl(HANDLE, DWORD, void *, DWORD, void *, DWORD, DWORD *, void *)
{
    not_provided("DeviceIoControl");
    return 0;
}

__attribute__((weak)) BOOL CloseHandle(HANDLE)
{
    not_provided("CloseHandle");
    return 0;
}

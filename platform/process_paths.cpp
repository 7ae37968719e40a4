// The executable's path and the working directory, in the system's spelling.
#include "platform/path.h"
#include "platform/text_convert.h"
#include "platform/win32.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <unistd.h>
#include <vector>

// Reads /proc/self/exe, doubling the buffer whenever the link fills it, since a full buffer may
// mean the path was cut; empty when readlink fails.
static std::string executable_path()
{
    std::vector<char> buf(PATH_MAX);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return std::string();
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

// Only the null module, the executable itself, is answered. When the backslash-spelled path does
// not fit, it is cut to size-1 units plus a NUL, and size is returned with
// ERROR_INSUFFICIENT_BUFFER: a 30-unit path into size 10 gives 9 units and returns 10.
DWORD GetModuleFileNameW(HMODULE module, wchar_t *path, DWORD size)
{
    if (module != nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::wstring wide = utf8_to_wide(executable_path());
    if (wide.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    if (size == 0 || path == nullptr) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (wide.size() >= size) {
        std::copy_n(wide.begin(), size - 1, path);
        path[size - 1] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::copy(wide.begin(), wide.end(), path);
    path[wide.size()] = L'\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(wide.size());
}

BOOL SetCurrentDirectoryW(const wchar_t *path)
{
    if (path == nullptr || *path == L'\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A missing folder or a non-folder component maps to ERROR_PATH_NOT_FOUND; every other chdir
    // failure reports ERROR_ACCESS_DENIED.
    if (chdir(host_path(wide_to_utf8(path)).c_str()) != 0) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
        return 0;
    }
    return 1;
}

// Only a leading slash or backslash makes a path absolute, so "C:\x" and null both count as
// relative.
BOOL PathIsRelativeW(const wchar_t *path)
{
    return path == nullptr || (path[0] != L'/' && path[0] != L'\\') ? 1 : 0;
}

// LoadLibraryW, GetProcAddress and FreeLibrary over the dynamic loader.
#include "platform/win32.h"

#include "platform/text_convert.h"

#include <dlfcn.h>
#include <string>
#include <unistd.h>

// Opens the UTF-8 form of the name with dlopen, binding every symbol at once and keeping them
// local; the dlopen handle itself is the module handle. A null or empty name fails with
// ERROR_MOD_NOT_FOUND.
HMODULE LoadLibraryW(const wchar_t *name)
{
    if (!name || !*name) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::string path = wide_to_utf8(name);
    // Either separator makes the name a path, so it is then used as written.
    bool bare = path.find_first_of("/\\") == std::string::npos;
    for (char &c : path)
        if (c == '\\')
            c = '/';
    if (bare) {
        // A name with a '/' is never searched for: "./name" is the working folder's file.
        path = "./" + path;
    }
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return static_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, const char *name)
{
    if (!module || !name) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // Clears any stale dlerror state before the lookup.
    dlerror();
    void *sym = dlsym(module, name);
    if (!sym) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

BOOL FreeLibrary(HMODULE module)
{
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // A dlclose failure returns 0 without setting a last error.
    return dlclose(module) == 0;
}

// Thread error codes, their texts, and the errno to Windows code mapping.
#include "platform/handle_table.h"
#include "platform/win32.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// Each thread keeps its own code, so a SetLastError on one thread never changes what GetLastError
// returns on another; a new thread starts at 0 (ERROR_SUCCESS).
thread_local DWORD t_last_error = 0;

struct error_text_t {
    DWORD code;
    const char *text;
};

// Searched front to back by win32_error_text, so a code listed twice would only ever show its
// first text; a code not listed gets the "Unknown error" text.
const error_text_t g_texts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_CRC, "Data error (cyclic redundancy check)."},
    {ERROR_SECTOR_NOT_FOUND, "The drive cannot find the sector requested."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_NEGATIVE_SEEK,
     "An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_NO_UNICODE_TRANSLATION, "No mapping for the Unicode character exists in the target multi-byte code page."},
};

} // namespace

// Returns whatever SetLastError last stored on the calling thread; nothing else in this file
// writes t_last_error.
DWORD GetLastError(void)
{
    return t_last_error;
}

void SetLastError(DWORD code)
{
    t_last_error = code;
}

// A listed code returns a string literal that lives for the whole program. Any other code is
// formatted into a per-thread string, e.g. 1234 gives "Unknown error 1234.", and that pointer
// holds only until the same thread asks for another unlisted code.
const char *win32_error_text(DWORD code)
{
    thread_local std::string text;
    for (const auto &e : g_texts)
        if (e.code == code)
            return e.text;
    char buf[64];
    // 64 bytes hold the fixed words plus any 32-bit value, which is at most 10 digits.
    snprintf(buf, sizeof(buf), "Unknown error %u.", code);
    text = buf;
    return text.c_str();
}

// Several errno values fold into one code, e.g. ENOSPC, EDQUOT and EFBIG all give ERROR_DISK_FULL,
// so the mapping can't be run backwards; any value not listed gives ERROR_GEN_FAILURE.
DWORD win32_error_from_errno(int err)
{
    switch (err) {
    // 0 means no error, so it maps to success rather than falling to the default.
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    // A folder opened where a file was expected is reported as access denied.
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return ERROR_NOT_READY;
    case EIO:
        return ERROR_CRC;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOTTY:
    case ENOSYS:
        return ERROR_INVALID_FUNCTION;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// Blocks only the calling thread, for at least that many milliseconds.
void Sleep(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

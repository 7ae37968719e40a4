#pragma once
// Kernel calls the system makes, under their Windows names, over POSIX. Only the
// calls and answers the system uses exist here; this is not a general emulation.
// Device paths keep their Windows form ("\\.\C:"); volume_map.h says where a
// drive letter points.
#include <cstdint>

typedef void *HANDLE;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint64_t ULONGLONG;
typedef unsigned int UINT;

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    int64_t QuadPart;
};
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    uint64_t QuadPart;
};

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

// Access rights: the device back end asks for 1 (read data) or 3 (read and write).
#define FILE_READ_DATA 0x0001u
#define FILE_WRITE_DATA 0x0002u
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define FILE_APPEND_DATA 0x0004u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

// Error codes that callers compare with.
#define ERROR_SUCCESS 0u
#define NO_ERROR 0u
#define ERROR_INVALID_FUNCTION 1u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_WRITE_PROTECT 19u
#define ERROR_NOT_READY 21u
#define ERROR_CRC 23u
#define ERROR_SECTOR_NOT_FOUND 27u
#define ERROR_GEN_FAILURE 31u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_HANDLE_EOF 38u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_NEGATIVE_SEEK 131u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_NO_UNICODE_TRANSLATION 1113u

// Device queries.
#define IOCTL_DISK_GET_DRIVE_GEOMETRY 0x00070000u
#define IOCTL_DISK_GET_DRIVE_GEOMETRY_EX 0x000700A0u
#define IOCTL_DISK_GET_LENGTH_INFO 0x0007405Cu
#define IOCTL_STORAGE_QUERY_PROPERTY 0x002D1400u

// MEDIA_TYPE values the geometry queries answer with.
enum MEDIA_TYPE : DWORD { RemovableMedia = 11, FixedMedia = 12 };

struct DISK_GEOMETRY {
    LARGE_INTEGER Cylinders;
    DWORD MediaType;
    DWORD TracksPerCylinder;
    DWORD SectorsPerTrack;
    DWORD BytesPerSector;
};

struct DISK_GEOMETRY_EX {
    DISK_GEOMETRY Geometry;
    LARGE_INTEGER DiskSize;
    BYTE Data[1];
};

struct GET_LENGTH_INFORMATION {
    LARGE_INTEGER Length;
};

// PropertyId 0 = StorageDeviceProperty, QueryType 0 = PropertyStandardQuery.
struct STORAGE_PROPERTY_QUERY {
    DWORD PropertyId;
    DWORD QueryType;
    BYTE AdditionalParameters[1];
};

// Text offsets count from the descriptor's first byte; 0 means absent.
struct STORAGE_DEVICE_DESCRIPTOR {
    DWORD Version;
    DWORD Size;
    BYTE DeviceType;
    BYTE DeviceTypeModifier;
    BYTE RemovableMedia;
    BYTE CommandQueueing;
    DWORD VendorIdOffset;
    DWORD ProductIdOffset;
    DWORD ProductRevisionOffset;
    DWORD SerialNumberOffset;
    DWORD BusType;
    DWORD RawPropertiesLength;
    BYTE RawDeviceProperties[1];
};

// Paths: "\\.\C:" .. "\\.\Z:" open the volume the letter maps to (volume_map.h),
// read-only: asking for write access to a volume fails with ERROR_ACCESS_DENIED, and
// so does write access to a block device or to an image file that a letter maps to by
// any other path. "\\.\PhysicalDriveN" opens the N-th physical disk of the machine
// (whole disks with hardware behind them, in name order); with no access rights asked
// (desired access 0) the device node is not opened at all and the handle serves only
// DeviceIoControl, from sysfs, so an unprivileged process can read the disk's vendor,
// model, revision and serial number:
//     HANDLE h = CreateFileW(L"\\\\.\\PhysicalDrive0", 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
//                            nullptr, OPEN_EXISTING, 0, nullptr);
//     STORAGE_PROPERTY_QUERY q = {}; // device property, standard query
//     DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &q, sizeof(q), out, size, &got, nullptr);
// Any other path is a file; '\' becomes '/' before it reaches the system.
HANDLE CreateFileA(const char *path, DWORD desired_access, DWORD share_mode, void *security,
                   DWORD creation, DWORD flags, HANDLE template_file);
HANDLE CreateFileW(const wchar_t *path, DWORD desired_access, DWORD share_mode, void *security,
                   DWORD creation, DWORD flags, HANDLE template_file);
BOOL ReadFile(HANDLE h, void *buffer, DWORD count, DWORD *read, void *overlapped);
BOOL WriteFile(HANDLE h, const void *buffer, DWORD count, DWORD *written, void *overlapped);
// Low 32 bits of the new position; *distance_high carries the high half both ways.
DWORD SetFilePointer(HANDLE h, LONG distance_low, LONG *distance_high, DWORD method);
DWORD GetFileSize(HANDLE h, DWORD *size_high);
BOOL FlushFileBuffers(HANDLE h);
BOOL CloseHandle(HANDLE h);
// Answers IOCTL_DISK_GET_DRIVE_GEOMETRY(_EX), IOCTL_DISK_GET_LENGTH_INFO and
// IOCTL_STORAGE_QUERY_PROPERTY (device descriptor, standard query). Block devices answer
// from BLKSSZGET, BLKGETSIZE64 and HDIO_GETGEO (255 heads / 63 sectors when the driver
// has no geometry) and, for the descriptor, from sysfs of the parent disk; image files
// answer 512-byte sectors, 255 heads and 63 sectors and have no descriptor
// (ERROR_INVALID_FUNCTION). A descriptor larger than out_size is cut to out_size.
BOOL DeviceIoControl(HANDLE h, DWORD code, void *in, DWORD in_size, void *out, DWORD out_size,
                     DWORD *returned, void *overlapped);
// "X:" (or "X:" and a separator) of a mapped letter gives the volume's size as the total and no free
// space (the volume is not mounted here); any other path is answered by statvfs.
BOOL GetDiskFreeSpaceExA(const char *path, ULARGE_INTEGER *free_to_caller, ULARGE_INTEGER *total,
                         ULARGE_INTEGER *total_free);
DWORD GetLastError(void);
void SetLastError(DWORD code);
void Sleep(DWORD milliseconds);

// Code pages: the ANSI code page is UTF-8 here, so CP_ACP and CP_UTF8 mean UTF-8;
// CP_OEMCP and 936 are the legacy OEM code page of 8.3 names (CP936, read only:
// WideCharToMultiByte refuses them). Wide text is wchar_t (UTF-32). Flags other than
// MB_ERR_INVALID_CHARS are ignored; without it a byte that is not UTF-8 becomes U+FFFD.
#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 0x8u
int MultiByteToWideChar(UINT code_page, DWORD flags, const char *text, int length, wchar_t *wide,
                        int wide_length);
int WideCharToMultiByte(UINT code_page, DWORD flags, const wchar_t *wide, int wide_length, char *text,
                        int length, const char *default_char, BOOL *used_default);

// The process's executable and working directory. GetModuleFileNameW (only the
// executable itself: module null) spells its real path (/proc/self/exe) with
// backslashes; a buffer too small gets the path cut to size - 1 units, answers size
// and sets ERROR_INSUFFICIENT_BUFFER, so a caller grows the buffer until the answer is
// below its size. SetCurrentDirectoryW takes a path in the system's spelling.
struct HMODULE__;
typedef HMODULE__ *HMODULE; // opaque: a loaded library (library_load.cpp)
DWORD GetModuleFileNameW(HMODULE module, wchar_t *path, DWORD size);
BOOL SetCurrentDirectoryW(const wchar_t *path);
// True unless the path, in the system's spelling, names a place from the root of this
// machine's one folder tree ("\srv\x" and "/srv/x" do). Drive letters name volumes
// here, not folders: "C:\x" is taken from the working directory, so it counts as relative.
BOOL PathIsRelativeW(const wchar_t *path);

// The system's text for an error code (FormatMessage's answer), without a trailing
// newline; the text lives until the next call on the same thread.
const char *win32_error_text(DWORD code);

// Loadable libraries over dlopen/dlsym. A bare name (no '/' or '\') names a file in the
// working directory (the program's TbRec) and nowhere else: the system's library search
// path (LD_LIBRARY_PATH, the cache, the default folders) is never consulted. A name with
// a separator is a path ('\' becomes '/'). Failures set ERROR_MOD_NOT_FOUND or
// ERROR_PROC_NOT_FOUND.
typedef void (*FARPROC)(void); // cast to the function's own type
HMODULE LoadLibraryW(const wchar_t *name);
FARPROC GetProcAddress(HMODULE module, const char *name);
BOOL FreeLibrary(HMODULE module);

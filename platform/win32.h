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
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

// Error codes that callers compare with.
#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_READY 21u
#define ERROR_CRC 23u
#define ERROR_SECTOR_NOT_FOUND 27u
#define ERROR_WRITE_PROTECT 19u
#define ERROR_HANDLE_EOF 38u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_INVALID_PARAMETER 87u

// Device queries.
#define IOCTL_DISK_GET_DRIVE_GEOMETRY 0x00070000u
#define IOCTL_DISK_GET_DRIVE_GEOMETRY_EX 0x000700A0u
#define IOCTL_DISK_GET_LENGTH_INFO 0x0007405Cu
#define IOCTL_STORAGE_QUERY_PROPERTY 0x002D1400u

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
BOOL DeviceIoControl(HANDLE h, DWORD code, void *in, DWORD in_size, void *out, DWORD out_size,
                     DWORD *returned, void *overlapped);
BOOL GetDiskFreeSpaceExA(const char *path, ULARGE_INTEGER *free_to_caller, ULARGE_INTEGER *total,
                         ULARGE_INTEGER *total_free);
DWORD GetLastError(void);
void SetLastError(DWORD code);
void Sleep(DWORD milliseconds);

// The system's text for an error code (FormatMessage's answer), without a trailing
// newline; the text lives until the next call on the same thread.
const char *win32_error_text(DWORD code);

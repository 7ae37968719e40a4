#pragma once
// Serial number of a physical disk through the storage-property query, as the
// machine identifier uses it.
#include "platform/kit/sstring.h"
#include "platform/win32.h"

#include <cstddef>
#include <cstdint>

// The kernel calls the serial query makes. Tests put their own in place.
struct DiskQueryCalls {
    HANDLE (*createFile)(const wchar_t *path, DWORD access, DWORD share, void *security, DWORD creation,
                         DWORD flags, HANDLE templateFile);
    BOOL (*deviceIoControl)(HANDLE h, DWORD code, void *in, DWORD inSize, void *out, DWORD outSize,
                            DWORD *returned, void *overlapped);
    BOOL (*closeHandle)(HANDLE h);
};
// Replaces the calls (nullptr: the system's again); returns the set in use before.
const DiskQueryCalls *SetDiskQueryCalls(const DiskQueryCalls *calls);

// Size of the query's output area and bound of a decoded serial text.
constexpr size_t kDiskQueryOutputSize = 10000;
constexpr size_t kDecodedSerialMax = 999;

// Serial of "\\.\PhysicalDrive<drive>" into out (256 bytes, terminated); its
// length, or 0 when the drive, the query or a usable serial is missing.
int GetPhysicalDiskSerial(int drive, char out[256]);
// Serial of physical drive 0, empty when unavailable.
SStringA GetDisk0Serial();

// Turns the serial field at `offset` of the query's output (of which `returned`
// bytes are valid) into text: clean hexadecimal text becomes the bytes it spells,
// other printable text stays as it is, anything else is empty; then the characters
// are swapped in pairs (an odd last one is dropped) and blanks trimmed. Reads only
// inside the returned bytes; the text is at most kDecodedSerialMax characters.
SStringA DecodeDiskSerial(int64_t offset, const uint8_t *output, size_t returned);

// Prints the serial of each of the drives 0 to 15 that has one.
void DumpDiskSerials();

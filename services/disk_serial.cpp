/*
 * Reads a physical disk's serial number through the storage-property query. GetPhysicalDiskSerial
 * opens the drive, runs the query through the call table g_calls and passes the returned
 * descriptor area to DecodeDiskSerial. The decoder accepts either hexadecimal text or plain
 * printable text, swaps character pairs and trims blanks. GetDisk0Serial and DumpDiskSerials only
 * call the single-drive query. SetDiskQueryCalls changes the table for the whole process, and the
 * previous table it returns lets a test put it back.
 */
#include "services/disk_serial.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const DiskQueryCalls kSystemCalls = {CreateFileW, DeviceIoControl, CloseHandle};
// Never null: a null argument to SetDiskQueryCalls restores kSystemCalls.
const DiskQueryCalls *g_calls = &kSystemCalls;

// Character classes of the C library's default locale.
bool is_blank(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool is_printable(unsigned char c)
{
    return c >= 32 && c <= 126;
}
bool is_alnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
int hex_value(unsigned char c)
{
    // Letters are folded to lower case, and a blank counts as the digit 0, so "3 41" decodes to
    // the bytes 0x30 0x41, the text "0A".
    if (c >= 'A' && c <= 'Z')
        c = static_cast<unsigned char>(c - 'A' + 'a');
    if (is_blank(c))
        c = '0';
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Clean hexadecimal text: every two digits one byte that is 0 or printable; a
// single trailing digit is dropped.
bool decode_hex(const std::string &field, std::string &out)
{
    out.clear();
    int high = -1;
    for (unsigned char ch : field) {
        int v = hex_value(ch);
        if (v < 0)
            return false;
        if (high < 0) {
            high = v;
            continue;
        }
        unsigned char b = static_cast<unsigned char>(high << 4 | v);
        // One byte that is neither zero nor printable makes the whole field count as non-hex:
        // "0A0B" fails here and is then kept as the plain text "0A0B".
        if (b != 0 && !is_printable(b))
            return false;
        // Bytes past kDecodedSerialMax are still checked but no longer stored.
        if (out.size() < kDecodedSerialMax)
            out += static_cast<char>(b);
        high = -1;
    }
    return true;
}

} // namespace

const DiskQueryCalls *SetDiskQueryCalls(const DiskQueryCalls *calls)
{
    const DiskQueryCalls *before = g_calls;
    g_calls = calls ? calls : &kSystemCalls;
    return before;
}

SStringA DecodeDiskSerial(int64_t offset, const uint8_t *output, size_t returned)
{
    // A zero or negative offset, or one at or past the valid bytes, gives empty text, so nothing
    // outside the valid area is read.
    if (offset <= 0 || static_cast<uint64_t>(offset) >= returned)
        return SStringA();
    const char *field_start = reinterpret_cast<const char *>(output) + offset;
    // strnlen bounds the field by the valid bytes, so a field with no terminating zero ends where
    // the data ends.
    std::string field(field_start, ::strnlen(field_start, returned - static_cast<size_t>(offset)));

    std::string text;
    if (!decode_hex(field, text)) {
        // Fallback when the field is not clean hex: the raw field is kept only if every character
        // is printable, and it is cut to kDecodedSerialMax.
        for (unsigned char c : field)
            if (!is_printable(c))
                return SStringA();
        text = field.substr(0, kDecodedSerialMax);
    }

    // Pairs swap; with an odd length the last character trades places with the
    // terminating zero and so is dropped.
    for (size_t i = 0; i < text.size(); i += 2) {
        // For example "BADC" becomes "ABCD", and "BAC" becomes "AB" followed by a zero.
        if (i + 1 < text.size())
            std::swap(text[i], text[i + 1]);
        else
            text[i] = '\0';
    }
    // Cuts at the first zero, whether it comes from the odd-length step or from a "00" pair
    // decoded from hex.
    text.resize(::strnlen(text.c_str(), text.size()));

    size_t first = 0, last = text.size();
    while (first < last && is_blank(static_cast<unsigned char>(text[first])))
        first++;
    while (last > first && is_blank(static_cast<unsigned char>(text[last - 1])))
        last--;
    return SStringA(text.substr(first, last - first));
}

int GetPhysicalDiskSerial(int drive, char out[256])
{
    out[0] = '\0';
    SStringW path;
    path.Format(L"\\\\.\\PhysicalDrive%d", drive);
    // Access 0 asks for neither read nor write rights, which is enough for the property query.
    HANDLE h = g_calls->createFile(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        return 0;

    std::vector<uint8_t> area(kDiskQueryOutputSize, 0);
    STORAGE_PROPERTY_QUERY query;
    std::memset(&query, 0, sizeof query); // device property, standard query
    DWORD returned = 0;
    if (!g_calls->deviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, area.data(),
                                  static_cast<DWORD>(area.size()), &returned, nullptr)) {
        g_calls->closeHandle(h);
        return 0;
    }
    g_calls->closeHandle(h);

    // The count is clamped to the area's size, so a reported count larger than the buffer cannot
    // widen any later read.
    size_t valid = returned < area.size() ? returned : area.size();
    const size_t offset_field = offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset);
    // The whole serial-offset field must lie within the valid bytes before it is copied out;
    // memcpy also avoids an unaligned read.
    if (valid < offset_field + sizeof(DWORD))
        return 0;
    DWORD serial_offset;
    std::memcpy(&serial_offset, area.data() + offset_field, sizeof serial_offset);

    SStringA text = DecodeDiskSerial(serial_offset, area.data(), valid);
    // A trimmed serial that does not start with a letter or digit counts as unusable.
    if (text.empty() || !is_alnum(static_cast<unsigned char>(text[0])))
        return 0;
    // Capped at 255 so the terminator still fits in out's 256 bytes.
    size_t n = text.size() < 255 ? text.size() : 255;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<int>(n);
}

SStringA GetDisk0Serial()
{
    char serial[256] = {0};
    GetPhysicalDiskSerial(0, serial);
    return SStringA(serial);
}

void DumpDiskSerials()
{
    // Drives are numbered from 0, but the printed count starts at 1.
    for (int drive = 0; drive < 16; drive++) {
        char serial[256] = {0};
        if (GetPhysicalDiskSerial(drive, serial) > 0)
            std::printf("第%d块硬盘的序列号为：%s\n", drive + 1, serial);
    }
    std::fflush(stdout);
}

#pragma once
// Hand-built ZIP archives for the ZIP module's tests: stored entries, their central
// directory and the end record, with the offsets a real archiver writes.
#include "formats_test_util.h"

#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

namespace fmttest {

// A local header for an entry named name whose compressed size field is csize.
inline bytes_t zip_local_header(const std::string &name, uint32_t csize, uint16_t flags = 0, uint16_t method = 0,
                                uint16_t extra_length = 0)
{
    bytes_t b;
    put(b, 0, {'P', 'K', 3, 4, 20, 0});
    put_le16(b, 6, flags);
    put_le16(b, 8, method);
    put_le16(b, 10, 0x6000); // 12:00:00
    put_le16(b, 12, 0x5421); // 2022-01-01
    put_le32(b, 14, 0);
    put_le32(b, 18, csize);
    put_le32(b, 22, csize);
    put_le16(b, 26, static_cast<uint16_t>(name.size()));
    put_le16(b, 28, extra_length);
    put(b, 30, name);
    return b;
}

// An archive of stored entries, with an archive comment.
inline bytes_t zip_stored(const std::vector<std::pair<std::string, bytes_t>> &entries, const std::string &comment = "")
{
    bytes_t b;
    bytes_t directory;
    for (const auto &[name, data] : entries) {
        const uint32_t offset = static_cast<uint32_t>(b.size());
        const uint32_t crc = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
        bytes_t local = zip_local_header(name, static_cast<uint32_t>(data.size()));
        put_le32(local, 14, crc);
        b.insert(b.end(), local.begin(), local.end());
        b.insert(b.end(), data.begin(), data.end());
        bytes_t central;
        put(central, 0, {'P', 'K', 1, 2, 20, 0, 20, 0});
        put(central, 8, bytes_t(local.begin() + 6, local.begin() + 30)); // flags .. extra length
        put_le16(central, 32, 0);                                          // comment length
        put(central, 34, bytes_t(8, 0));                                   // disk, attributes
        put_le32(central, 42, offset);
        put(central, 46, name);
        directory.insert(directory.end(), central.begin(), central.end());
    }
    const uint32_t directory_at = static_cast<uint32_t>(b.size());
    b.insert(b.end(), directory.begin(), directory.end());
    const size_t end = b.size();
    put(b, end, {'P', 'K', 5, 6, 0, 0, 0, 0});
    put_le16(b, end + 8, static_cast<uint16_t>(entries.size()));
    put_le16(b, end + 10, static_cast<uint16_t>(entries.size()));
    put_le32(b, end + 12, static_cast<uint32_t>(directory.size()));
    put_le32(b, end + 16, directory_at);
    put_le16(b, end + 20, static_cast<uint16_t>(comment.size()));
    put(b, end + 22, comment);
    return b;
}

// Offset of the last end-of-central-directory record.
inline size_t zip_end_record(const bytes_t &zip)
{
    for (size_t i = zip.size() - 22 + 1; i-- > 0;)
        if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 5 && zip[i + 3] == 6)
            return i;
    return 0;
}

} // namespace fmttest

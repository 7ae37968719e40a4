#pragma once
// Hand-built files of the mail-store, document, database and password-store formats no
// Debian program writes, after their published layouts: each is its header's fields
// over pseudo-random content of a fixed seed, long enough to span several blocks.
#include "formats_test_util.h"

#include <cstdint>
#include <string>

namespace fmttest {

// n bytes of content from a fixed seed; none of them is zero, so no run of content
// reads as zero padding.
inline bytes_t docs_db_content(size_t n, uint32_t seed = 34)
{
    bytes_t b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        b[i] = uint8_t((x >> 16) % 255 + 1);
    }
    return b;
}

// Content of size bytes with head put over its start.
inline bytes_t over_content(size_t size, const bytes_t &head, uint32_t seed = 34)
{
    bytes_t b = docs_db_content(size, seed);
    put(b, 0, head);
    return b;
}

inline void put_le64(bytes_t &b, size_t at, uint64_t v)
{
    put_le32(b, at, uint32_t(v));
    put_le32(b, at + 4, uint32_t(v >> 32));
}
inline void put_be64(bytes_t &b, size_t at, uint64_t v)
{
    put_be32(b, at, uint32_t(v >> 32));
    put_be32(b, at + 4, uint32_t(v));
}
inline void put_zeros(bytes_t &b, size_t at, size_t n)
{
    put(b, at, bytes_t(n, 0));
}

// Personal folder files: version byte 14 (32-bit layout, end at 168) or 23 (64-bit
// layout, end at 184); the header only (the end may be far beyond it).
inline bytes_t pst_head(bool ansi, uint64_t end)
{
    bytes_t b(512, 0);
    put(b, 0, "!BDN");
    b[10] = ansi ? 14 : 23;
    if (ansi)
        put_le32(b, 168, uint32_t(end));
    else
        put_le64(b, 184, end);
    return b;
}
inline bytes_t pst_file(bool ansi, size_t size)
{
    bytes_t b = over_content(size, {});
    put(b, 0, pst_head(ansi, size));
    return b;
}

inline bytes_t dbx_file(size_t size)
{
    bytes_t b = over_content(size, {0xCF, 0xAD, 0x12, 0xFE});
    put_zeros(b, 4, 124);
    put_le32(b, 124, uint32_t(size));
    return b;
}

inline bytes_t wab_magic_bytes()
{
    return {0x9C, 0xCB, 0xCB, 0x8D, 0x13, 0x75, 0xD2, 0x11, 0x91, 0x58, 0x00, 0xC0, 0x4F, 0x79, 0x56, 0xA4};
}

// Corel documents: file type at 9, version at 10, byte 11; the document area at 4;
// the length at 20 (read only for type 0x0A version 2 with byte 11 set).
inline bytes_t wpd_head(uint8_t type, uint8_t version, uint8_t b11, uint32_t area, uint32_t length)
{
    bytes_t b(32, 0);
    put(b, 0, {0xFF, 'W', 'P', 'C'});
    put_le32(b, 4, area);
    b[8] = 1;
    b[9] = type;
    b[10] = version;
    b[11] = b11;
    put_le32(b, 20, length);
    return b;
}

// InDesign: a master page (GUID and "DOCUMENT", byte order at 24, sequence number at
// 264, page count at 280).
inline bytes_t indd_master(uint64_t sequence, uint32_t pages, uint8_t byte_order = 1)
{
    bytes_t p = {0x06, 0x06, 0xED, 0xF5, 0xD8, 0x1D, 0x46, 0xE5, 0xBD, 0x31, 0xEF, 0xE7, 0xFE, 0x74, 0xB7, 0x1D};
    put(p, 16, "DOCUMENT");
    p.resize(4096, 0);
    p[24] = byte_order;
    put_le64(p, 264, sequence);
    put_le32(p, 280, pages);
    return p;
}
inline bytes_t indd_object_marker()
{
    return {0xDE, 0x39, 0x39, 0x79, 0x51, 0x88, 0x4B, 0x6C, 0x8E, 0x63, 0xEE, 0xF8, 0xAE, 0xE0, 0xDD, 0x38};
}
// A contiguous object of data_length bytes after its 32-byte header and before its
// 32-byte trailer.
inline bytes_t indd_object(uint32_t data_length, uint32_t seed)
{
    bytes_t o = indd_object_marker();
    o.resize(32, 0);
    put_le32(o, 24, data_length);
    bytes_t data = docs_db_content(data_length + 32, seed);
    o.insert(o.end(), data.begin(), data.end());
    return o;
}
// A document: two master pages (the second the newer), pages - 2 pages of content
// (the first holding thumbnail at 1024 when given), the objects, zeros to a multiple
// of 4096.
inline bytes_t indd_file(uint32_t pages, const std::vector<uint32_t> &objects, const bytes_t &thumbnail = {})
{
    bytes_t b = indd_master(5, 1);
    put(b, 4096, indd_master(7, pages));
    put(b, 8192, docs_db_content((pages - 2) * 4096, 8));
    if (!thumbnail.empty())
        put(b, 1024, thumbnail);
    for (size_t i = 0; i < objects.size(); i++)
        put(b, b.size(), indd_object(objects[i], uint32_t(i + 20)));
    b.resize((b.size() + 4095) / 4096 * 4096, 0);
    return b;
}

// Formats ending with a footer plus extra bytes.
inline bytes_t with_footer(bytes_t head, size_t content, const bytes_t &footer, size_t extra)
{
    put(head, head.size(), docs_db_content(content, 3));
    put(head, head.size(), footer);
    put(head, head.size(), docs_db_content(extra, 4));
    return head;
}
inline bytes_t cwk_file()
{
    bytes_t h = {0x06, 0x07, 0xE1, 0x00, 'B', 'O', 'B', 'O', 0x06, 0x07, 0xE1, 0x00};
    h.resize(20, 0);
    put_be16(h, 20, 1);
    return with_footer(h, 6000, {0xF0, 0xF1, 0xF2, 0xF3}, 4);
}
inline bytes_t hr9_file()
{
    bytes_t h = {0xC0, 0xDE, 0xCA, 0xFE, 0, 0, 0, 0, 'H', 'e', 'r', 'e', 'd', 'i', 's', 0x99, 0x20};
    return with_footer(h, 7000, {0xC0, 0xDE, 0xCA, 0xFE}, 76);
}

inline bytes_t psf_file(uint32_t data_length)
{
    bytes_t b = over_content(data_length + 272, {});
    put(b, 12, "PSD5RDOC");
    put_be32(b, 28, data_length);
    return b;
}

// Windows NT hive: the file time at 12, the format at 28.
inline bytes_t regf_head(uint64_t filetime, uint32_t format = 1)
{
    bytes_t b(4096, 0);
    put(b, 0, "regf");
    put_le64(b, 12, filetime);
    put_le32(b, 28, format);
    put(b, 4096, "hbin");
    b.resize(8192, 0);
    put_le32(b, 4096 + 8, 4096);
    return b;
}
// A whole NT hive: its base block (the hive bins' size at 40, the checksum of the first
// 508 bytes at 508, held or broken) and bins_size bytes of 4 KiB bins over content.
inline bytes_t regf_hive(uint32_t bins_size, bool checksum_holds = true)
{
    bytes_t b = regf_head(0x01D6A0C8F0000000ull);
    b.resize(4096);
    put_le32(b, 4, 7);    // the two sequence numbers
    put_le32(b, 8, 7);
    put_le32(b, 20, 1);   // major version
    put_le32(b, 24, 5);   // minor version
    put_le32(b, 36, 0x20); // root cell
    put_le32(b, 40, bins_size);
    uint32_t sum = 0;
    for (size_t at = 0; at < 508; at += 4)
        sum ^= uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    put_le32(b, 508, checksum_holds ? sum : sum ^ 1);
    for (uint32_t i = 0; i < (bins_size + 4095) / 4096; i++) {
        bytes_t bin = docs_db_content(4096, 40 + i);
        put(bin, 0, "hbin");
        put_le32(bin, 4, i * 4096);
        put_le32(bin, 8, 4096);
        put(b, b.size(), bin);
    }
    return b;
}
inline bytes_t creg_head(uint32_t data_at)
{
    bytes_t b(64, 0);
    put(b, 0, "CREG");
    put_le32(b, 8, data_at);
    return b;
}

inline bytes_t sqlserver_head(uint8_t kind)
{
    bytes_t b = {0x01, 0x0F, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04};
    b.resize(28, 0);
    b[22] = kind;
    b[24] = 0x63;
    return b;
}

inline bytes_t fs_record(uint64_t tid, uint32_t data_length, uint8_t status = 'c')
{
    // Header (tid, length, status, user, description and extension lengths), data,
    // the length again.
    const uint64_t length = 23 + data_length;
    bytes_t r(8, 0);
    put_be64(r, 0, tid);
    put_be64(r, 8, length);
    put(r, 16, {status, 0, 0, 0, 0, 0, 0});
    put(r, 23, docs_db_content(data_length, uint32_t(tid)));
    put_be64(r, r.size(), length);
    return r;
}
inline bytes_t fs_file(const std::vector<uint32_t> &records)
{
    bytes_t b = {'F', 'S', '2', '1'};
    for (size_t i = 0; i < records.size(); i++)
        put(b, b.size(), fs_record(0x03C0000000000000ull + i, records[i]));
    return b;
}

inline bytes_t ab_record(uint32_t length, uint8_t kind = 0x1A)
{
    bytes_t r = docs_db_content(length, length);
    put(r, 0, {'L', 'J', kind, 0});
    put_be32(r, 4, length);
    return r;
}
inline bytes_t ab_file(const std::vector<uint32_t> &records)
{
    bytes_t b;
    for (uint32_t l : records)
        put(b, b.size(), ab_record(l, b.empty() ? 0x1A : 0x0A));
    return b;
}

// Nickname file: rows of properties {type, length of the value that follows for
// strings and binary values}.
struct nk2_property_t {
    uint16_t type;
    uint32_t length;
};
inline bytes_t nk2_file(const std::vector<std::vector<nk2_property_t>> &rows)
{
    bytes_t b = {0x0D, 0xF0, 0xAD, 0xBA, 0x0A, 0x00, 0x00, 0x00};
    put_le32(b, 8, uint32_t(rows.size()));
    put_le32(b, 12, 0);
    for (const auto &row : rows) {
        put_le32(b, b.size(), uint32_t(row.size()));
        for (const nk2_property_t &p : row) {
            bytes_t e(16, 0);
            put_le16(e, 0, p.type);
            put_le16(e, 2, 0x3001);
            put(b, b.size(), e);
            if (p.type == 31 || p.type == 258) {
                put_le32(b, b.size(), p.length);
                put(b, b.size(), docs_db_content(p.length, p.length));
            }
        }
    }
    put(b, b.size(), bytes_t(12, 0));
    return b;
}

} // namespace fmttest

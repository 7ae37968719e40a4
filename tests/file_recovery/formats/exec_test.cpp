// Header checks of the program, font, ROM, OpenPGP, key and application-data modules
// as one table of cases, their block walks, their final checks on written copies,
// the renames, and hostile headers.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/app_data.h"
#include "file_recovery/formats/encrypted.h"
#include "file_recovery/formats/executables.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/pgp.h"
#include "formats_test_util.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>

using namespace fmttest;

namespace {

bytes_t exec_file(const std::string &name)
{
    return fixture_file("exec", name + ".gz");
}

// PE pieces: a section (raw size, raw offset, relocation offset and count).
struct pe_section_t {
    uint32_t raw_size, raw_offset, reloc_offset;
    uint16_t relocs;
    const char *name = ".text";
    uint32_t va = 0;
};

// A PE header at 64: characteristics, sections, symbols; the optional header's size
// puts the section table where a test wants it.
bytes_t pe(uint16_t characteristics, const std::vector<pe_section_t> &sections, uint32_t symbols_at = 0,
           uint32_t symbols = 0, uint16_t optional_size = 0, uint32_t time = 0)
{
    bytes_t b;
    put(b, 0, "MZ");
    put_le32(b, 60, 64);
    put(b, 64, std::string("PE\0\0", 4));
    put_le16(b, 68, 0x14C);
    put_le16(b, 70, static_cast<uint16_t>(sections.size()));
    put_le32(b, 72, time);
    put_le32(b, 76, symbols_at);
    put_le32(b, 80, symbols);
    put_le16(b, 84, optional_size);
    put_le16(b, 86, characteristics);
    const size_t table = 88 + optional_size;
    for (size_t i = 0; i < sections.size(); i++) {
        const size_t h = table + 40 * i;
        put(b, h, std::string(sections[i].name));
        put_le32(b, h + 12, sections[i].va);
        put_le32(b, h + 16, sections[i].raw_size);
        put_le32(b, h + 20, sections[i].raw_offset);
        put_le32(b, h + 24, sections[i].reloc_offset);
        put_le16(b, h + 32, sections[i].relocs);
    }
    if (b.size() < 512)
        b.resize(512, 0);
    return b;
}

bytes_t dos(bool object_after)
{
    bytes_t b;
    put(b, 0, "MZ");
    put_le16(b, 2, 100); // bytes in the last page
    put_le16(b, 4, 3);   // pages: the image ends at 1124
    put_le16(b, 12, 0xFFFF);
    b.resize(2000, 0x90);
    put_le32(b, 60, 0);
    if (object_after)
        put(b, 1124, {0x4C, 0x01});
    return b;
}

// A WOFF 2.0 header: its length, its table count and the size of its compressed data.
bytes_t woff2(uint32_t length, uint16_t tables, uint32_t compressed)
{
    bytes_t b = {'w', 'O', 'F', '2', 0x00, 0x01, 0x00, 0x00};
    put_be32(b, 8, length);
    put_be16(b, 12, tables);
    put_be32(b, 20, compressed);
    b.resize(48, 0);
    return b;
}

bytes_t ttf(uint16_t tables, uint16_t search_range, uint16_t selector, uint16_t range_shift, uint32_t last_end)
{
    bytes_t b = {0x00, 0x01, 0x00, 0x00};
    put_be16(b, 4, tables);
    put_be16(b, 6, search_range);
    put_be16(b, 8, selector);
    put_be16(b, 10, range_shift);
    for (uint16_t k = 0; k < tables; k++) {
        put(b, 12 + 16 * k, "tabl");
        put_be32(b, 20 + 16 * k, 1000 + 100 * k);
        put_be32(b, 24 + 16 * k, 50);
    }
    put_be32(b, 20 + 16 * (tables - 1), last_end - 1000);
    put_be32(b, 24 + 16 * (tables - 1), 1000);
    return b;
}

// OpenPGP packets: old format with a two-byte length, new format with a one-byte one.
bytes_t pgp_old(uint8_t tag, const bytes_t &body)
{
    bytes_t p = {uint8_t(0x80 | tag << 2 | 1), uint8_t(body.size() >> 8), uint8_t(body.size())};
    p.insert(p.end(), body.begin(), body.end());
    return p;
}
bytes_t pgp_new(uint8_t tag, const bytes_t &body)
{
    bytes_t p = {uint8_t(0xC0 | tag), uint8_t(body.size())};
    p.insert(p.end(), body.begin(), body.end());
    return p;
}
bytes_t cat(std::initializer_list<bytes_t> parts)
{
    bytes_t b;
    for (const bytes_t &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}
bytes_t key_v4(uint8_t algorithm = 1)
{
    bytes_t b = {4, 0x60, 0xC8, 0x7E, 0x2E, algorithm, 0x08, 0x00};
    b.resize(140, 0xA5);
    return b;
}
bytes_t sig_v4(uint8_t algorithm = 1)
{
    bytes_t b = {4, 0x13, algorithm, 8};
    b.resize(60, 0x5A);
    return b;
}
bytes_t session_key(uint8_t algorithm)
{
    bytes_t b = {3, 1, 2, 3, 4, 5, 6, 7, 8, algorithm, 0x08, 0x00}; // a 2048-bit MPI
    b.resize(12 + 256, 0x33);
    return b;
}
bytes_t symmetric_session_key()
{
    return {4, 9, 3, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0x60};
}
bytes_t encrypted_data()
{
    bytes_t b = {1};
    b.resize(100, 0x77);
    return b;
}
// The start of encrypted data of the tag in the new format with partial lengths: chunks
// of 32 KiB (the first byte 1, a version), the last one cut after 100 bytes, as a
// header check's buffer ends inside a long message.
bytes_t partial_data(uint8_t tag, int chunks)
{
    bytes_t b = {uint8_t(0xC0 | tag)};
    for (int i = 0; i < chunks; i++) {
        b.push_back(0xEF); // 1 << 15
        b.resize(b.size() + (i + 1 < chunks ? 32768 : 100), 0x77);
    }
    b[2] = 1;
    return b;
}
const bytes_t user_id = {'H', 'a', 'r', 'b', 'o', 'u', 'r'};
const bytes_t marker = {0xA8, 0x03, 'P', 'G', 'P'};

bytes_t evt_header()
{
    bytes_t b = {0x30, 0, 0, 0, 'L', 'f', 'L', 'e'};
    b.resize(48, 0);
    return b;
}
bytes_t evt_record(uint32_t length, std::initializer_list<uint8_t> mark = {'L', 'f', 'L', 'e'})
{
    bytes_t r;
    put_le32(r, 0, length);
    put(r, 4, mark);
    r.resize(length < 8 ? 8 : length, 0x21);
    return r;
}

bytes_t elf64(uint8_t encoding, uint64_t programs, uint64_t sections)
{
    bytes_t b = {0x7F, 'E', 'L', 'F', 2, encoding, 1};
    b.resize(64, 0);
    put_le32(b, 20, 1);
    put_le32(b, 32, static_cast<uint32_t>(programs));
    put_le32(b, 40, static_cast<uint32_t>(sections));
    return b;
}

bytes_t java_class(uint16_t major)
{
    bytes_t b = {0xCA, 0xFE, 0xBA, 0xBE, 0, 0};
    put_be16(b, 6, major);
    put_be16(b, 8, 20);
    return b;
}

bytes_t pfx(uint16_t length)
{
    bytes_t b = {0x30, 0x82, uint8_t(length >> 8), uint8_t(length), 0x02, 0x01, 0x03, 0x30, 0x82, 0x03, 0x00,
                 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
    return b;
}

bytes_t ecryptfs(uint32_t marker2, uint32_t extent = 4096, uint16_t header_extents = 2)
{
    bytes_t b;
    put_be32(b, 0, 0);
    put_be32(b, 4, 5000);
    put_be32(b, 8, 0x1234ABCD);
    put_be32(b, 12, marker2);
    put_be32(b, 20, extent);
    put_be16(b, 24, header_extents);
    return b;
}

bytes_t game_maker(uint32_t version)
{
    bytes_t b;
    put_le32(b, 0, 1234321);
    put_le32(b, 4, version);
    return b;
}

using header_case_t = testsupport::header_sets_t;

TEST(ExecHeaders, TheCasesOfEachFormat)
{
    const bytes_t py3 = fixture_file("variants", "tides-3.12.pyc.gz");
    const bytes_t py3_hash = fixture_file("variants", "tides-checked-hash.pyc.gz");
    const uint16_t exe_image = 0x0002, dll_image = 0x2002;
    const header_case_t cases[] = {
        {"an object file", header_check_exe, pe(0x0100, {{0x200, 0x400, 0, 0}}), nullptr},
        {"a program", header_check_exe, pe(exe_image, {{0x200, 0x400, 0, 0}, {0x400, 0x600, 0, 0}}), "exe", 0xA00},
        // A raw size that is no multiple of 32 doesn't count.
        {"odd raw size", header_check_exe, pe(exe_image, {{0x220, 0x400, 0, 0}, {0x201, 0x800, 0, 0}}), "exe", 0x620},
        {"a library and its time", header_check_exe, pe(dll_image, {{0x200, 0x400, 0, 0}}, 0, 0, 0, 1623752430),
         "dll", 0x600, 0, 1623752430},
        {"30 relocations at 4096", header_check_exe, pe(exe_image, {{0x200, 0x400, 4096, 30}}), "exe", 4396},
        {"sections past the buffer, symbols", header_check_exe,
         pe(exe_image, {{0x200, 0x400, 0, 0}}, 100000, 10, 0xFFF0), "exe", 100180},
        {"sections past the buffer, nothing else", header_check_exe, pe(exe_image, {{0x200, 0x400, 0, 0}}, 0, 0, 0xFFF0),
         "exe", 0},
        // Ends past 4 GiB are damaged fields, not a size.
        {"section end past 4 GiB", header_check_exe,
         pe(exe_image, {{0x200, 0x400, 0, 0}, {0x1000, 0xFFFFF800, 0, 0}}), "exe", 0x600},
        {"relocations past 4 GiB", header_check_exe, pe(exe_image, {{0x200, 0x400, 0xFFFFFFF0, 0xFFFF}}), "exe",
         0x600},
        {"NE program", header_check_exe, with(with(pe(exe_image, {}), 64, {'N', 'E'}), 86, {0, 0}), "exe"},
        {"DOS program, object after its image", header_check_exe, dos(true), "exe"},
        {"DOS program without 4C 01", header_check_exe, dos(false), nullptr},
        {"dex", header_check_dex, with(with(with(bytes_t(), 0, {'d', 'e', 'x', '\n', '0', '3', '5', 0}), 32,
                                               {0x88, 0x13, 0, 0}),
                                          36, {0x70, 0, 0, 0}),
         "dex", 5000},
        {"dex, header not below the size", header_check_dex,
         with(with(bytes_t(), 0, {'d', 'e', 'x', '\n', '0', '3', '5', 0}), 32, {0x70, 0, 0, 0, 0x70, 0, 0, 0}),
         nullptr},
        {"xpt of 64 bytes", header_check_xpt, with(bytes_t(24, 0), 20, {0, 0, 0, 64}), nullptr},
        {"xpt of 65 bytes", header_check_xpt, with(bytes_t(24, 0), 20, {0, 0, 0, 65}), "xpt", 65, 65},
        {"TrueType, 9 tables", header_check_ttf, ttf(9, 128, 3, 16, 380658), "ttf", 380660},
        {"TrueType, 9 tables, selector 2", header_check_ttf, ttf(9, 64, 2, 80, 380658), nullptr},
        {"TrueType, 1 table", header_check_ttf, ttf(1, 16, 0, 0, 2000), "ttf", 2000},
        // CFF outlines: the same directory behind the "OTTO" tag.
        {"OpenType, 9 tables", header_check_ttf, with(ttf(9, 128, 3, 16, 380658), 0, {'O', 'T', 'T', 'O'}), "otf",
         380660},
        {"OpenType, 9 tables, selector 2", header_check_ttf, with(ttf(9, 64, 2, 80, 380658), 0, {'O', 'T', 'T', 'O'}),
         nullptr},
        {"iNES", header_check_nes, {'N', 'E', 'S', 0x1A, 2, 1, 0x00}, "nes", 16 + 2 * 16384 + 8192, 16},
        {"iNES with a trainer", header_check_nes, {'N', 'E', 'S', 0x1A, 2, 1, 0x04}, "nes", 16 + 512 + 2 * 16384 + 8192,
         16},
        {"disk image, 2 sides", header_check_fds, {'F', 'D', 'S', 0x1A, 2}, "fds", 131016, 16},
        {"eCryptfs", header_check_ecryptfs, ecryptfs(0x1234ABCD ^ 0x3C81B7F5), "eCryptfs", 16384, 5000},
        {"eCryptfs, bad marker", header_check_ecryptfs, ecryptfs(0x1234ABCD ^ 0x3C81B7F4), nullptr},
        {"eCryptfs, implausible extents", header_check_ecryptfs, ecryptfs(0x1234ABCD ^ 0x3C81B7F5, 1000), "eCryptfs",
         0, 5000},
        {"ELF, encoding 3", header_check_elf, elf64(3, 64, 10000), nullptr},
        {"ELF, 64-bit", header_check_elf, elf64(1, 64, 10000), "elf", 0, 10000},
        {"ELF, version 2", header_check_elf, with(elf64(1, 64, 10000), 20, {2}), nullptr},
        {"class, version 44", header_check_class, java_class(44), nullptr},
        {"class, version 45", header_check_class, java_class(45), "class"},
        {"class, version 100", header_check_class, java_class(100), "class"},
        {"class, version 101", header_check_class, java_class(101), nullptr},
        {"class, no constants", header_check_class, with(java_class(61), 8, {0, 0}), nullptr},
        {"pyc 2.7", header_check_pyc, {0x03, 0xF3, 0x0D, 0x0A, 0xEE, 0x7E, 0xC8, 0x60, 'c', 0, 0, 0}, "pyc", 0, 0,
         1623752430},
        {"pyc, arguments", header_check_pyc, {0x03, 0xF3, 0x0D, 0x0A, 0, 0, 0, 0, 'c', 1, 0, 0}, nullptr},
        {"pyc, unknown magic", header_check_pyc, {0x03, 0xF4, 0x0D, 0x0A, 0, 0, 0, 0, 'c', 0, 0, 0}, nullptr},
        // From 3.7: flags, then time and size or a hash; the module's code object at 16.
        {"pyc 3.12", header_check_pyc, py3, "pyc", 0, 0, 1600000000},
        {"pyc 3.11, hash of the source", header_check_pyc, py3_hash, "pyc", 0, 0, 0},
        {"pyc 3.12, flags 2", header_check_pyc, with(py3, 4, {2}), nullptr},
        {"pyc 3.12, flags 5", header_check_pyc, with(py3, 4, {5}), nullptr},
        {"pyc 3.12, no code object", header_check_pyc, with(py3, 16, {'s'}), nullptr},
        {"pyc 3.12, code without its mark", header_check_pyc, with(py3, 16, {'c'}), "pyc", 0, 0, 1600000000},
        {"pyc 3.12, an argument", header_check_pyc, with(py3, 17, {1}), nullptr},
        {"pyc 3.12, a keyword-only argument", header_check_pyc, with(py3, 25, {1}), nullptr},
        // A 3.x magic with the old header's code object at 8.
        {"pyc 3.12 magic, old header", header_check_pyc, {0xCB, 0x0D, 0x0D, 0x0A, 0, 0, 0, 0, 'c', 0, 0, 0}, nullptr},
        {"pfx, length 17", header_check_pfx, pfx(17), nullptr},
        {"pfx, length 1000", header_check_pfx, pfx(1000), "pfx", 1004},
        {"Game Maker 600", header_check_gm6, game_maker(600), "gm6"},
        {"Game Maker 500", header_check_gm6, game_maker(500), "gmd"},
        {"Game Maker 700", header_check_gm6, game_maker(700), nullptr},
        {"d2s of 19 bytes", header_check_d2s, {0x55, 0xAA, 0x55, 0xAA, 0x60, 0, 0, 0, 19, 0, 0, 0}, nullptr},
        {"evt, first record of 7", header_check_evt, with(evt_header(), 48, {7, 0, 0, 0}), nullptr},
        {"axx, second header of 4", header_check_axx, with(bytes_t(41, 0), 37, {4, 0, 0, 0}), nullptr},
        {"axx", header_check_axx, with(bytes_t(41, 0), 37, {29, 0, 0, 0}), "axx", 16, 66},
        {"prc before 1970", header_check_prc, with(bytes_t(72, 0), 36, {0x7C, 0x25, 0xB0, 0x80}), "prc", 0, 0, 0},
        {"prc", header_check_prc, with(bytes_t(72, 0), 36, {0xDC, 0xEE, 0x2F, 0x6E}), "prc", 0, 0, 1623752430},
        {"prc, value at 68 set", header_check_prc, with(bytes_t(72, 0), 68, {1}), nullptr},
        {"woff", header_check_woff, with(with(bytes_t(44, 0), 0, {'w', 'O', 'F', 'F'}), 8, {0, 0, 0x10, 0}), "woff",
         4096},
        {"woff, metadata past its length", header_check_woff,
         with(with(bytes_t(44, 0), 8, {0, 0, 0x10, 0}), 24, {0, 0, 0x0F, 0, 0, 0, 0x02, 0}), nullptr},
        {"woff, metadata offset inside the header", header_check_woff,
         with(with(bytes_t(44, 0), 8, {0, 0, 0x10, 0}), 24, {0, 0, 0, 40, 0, 0, 0, 1}), nullptr},
        // 32-bit offset + length would wrap to a small sum.
        {"woff, private block wrapping", header_check_woff,
         with(with(bytes_t(44, 0), 8, {0, 0, 0x10, 0}), 36, {0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 0, 0x20}), nullptr},
        {"woff, reserved set", header_check_woff, with(with(bytes_t(44, 0), 8, {0, 0, 0x10, 0}), 14, {0, 1}), nullptr},
        {"woff2", header_check_woff2, woff2(4096, 10, 3000), "woff2", 4096},
        {"woff2, metadata and private data", header_check_woff2,
         with(with(woff2(4096, 10, 3000), 28, {0, 0, 0x0C, 0, 0, 0, 1, 0}), 40, {0, 0, 0x0D, 0, 0, 0, 0, 0x10}),
         "woff2", 4096},
        {"woff2, length below its header", header_check_woff2, woff2(47, 1, 0), nullptr},
        {"woff2, no tables", header_check_woff2, woff2(4096, 0, 3000), nullptr},
        // Header, the least directory of 10 tables and the data: one byte past the length.
        {"woff2, data past its length", header_check_woff2, woff2(4096, 10, 4096 - 48 - 20 + 1), nullptr},
        {"woff2, reserved set", header_check_woff2, with(woff2(4096, 10, 3000), 14, {0, 1}), nullptr},
        // 44 is past a version 1.0 header, inside this one.
        {"woff2, metadata offset inside the header", header_check_woff2,
         with(woff2(4096, 10, 3000), 28, {0, 0, 0, 44, 0, 0, 0, 1}), nullptr},
        {"woff2, private block wrapping", header_check_woff2,
         with(woff2(4096, 10, 3000), 40, {0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 0, 0x20}), nullptr},
        // OpenPGP.
        {"a lone public key", header_check_gpg, pgp_old(6, key_v4()), nullptr},
        {"public key ring", header_check_gpg,
         cat({pgp_old(6, key_v4()), pgp_old(13, user_id), pgp_old(2, sig_v4()), pgp_old(14, key_v4())}), "gpg"},
        {"secret key ring", header_check_gpg,
         cat({pgp_old(5, key_v4()), pgp_old(13, user_id), pgp_old(2, sig_v4()), pgp_old(12, {0, 0})}), "gpg"},
        {"secret key export", header_check_gpg,
         cat({pgp_old(5, key_v4()), pgp_old(13, user_id), pgp_old(2, sig_v4()), pgp_old(7, key_v4())}), "gpg"},
        // Any order of a transferable key: user attributes, signatures before the first
        // user id, more certifications, trust packets; at least three packets and a
        // signature, up to the first packet out of that order.
        {"secret key, then a user attribute", header_check_gpg,
         cat({pgp_old(5, key_v4()), pgp_old(13, user_id), pgp_old(2, sig_v4()), pgp_old(17, {1, 2})}), "gpg"},
        {"key, its user id and self-signature", header_check_gpg,
         cat({pgp_old(6, key_v4()), pgp_old(13, user_id), pgp_old(2, sig_v4())}), "gpg"},
        {"key, revocation signatures, then its user id", header_check_gpg,
         cat({pgp_old(6, key_v4()), pgp_old(2, sig_v4()), pgp_old(2, sig_v4()), pgp_old(13, user_id)}), "gpg"},
        {"key, certifications, two subkeys", header_check_gpg,
         cat({pgp_old(6, key_v4()), pgp_old(13, user_id), pgp_old(2, sig_v4()), pgp_old(2, sig_v4(22)),
              pgp_old(14, key_v4()), pgp_old(2, sig_v4()), pgp_old(14, key_v4()), pgp_old(2, sig_v4())}),
         "gpg"},
        {"key, a user id, then a signature after junk", header_check_gpg,
         cat({pgp_old(6, key_v4()), pgp_old(13, user_id), pgp_old(0, {1, 2}), pgp_old(2, sig_v4())}), nullptr},
        {"key, then a subkey before any user id", header_check_gpg,
         cat({pgp_old(6, key_v4()), pgp_old(14, key_v4()), pgp_old(2, sig_v4()), pgp_old(13, user_id)}), nullptr},
        {"key and a user id without a signature", header_check_gpg,
         cat({pgp_old(6, key_v4()), pgp_old(13, user_id), pgp_old(12, {0, 0}), pgp_old(13, user_id)}), nullptr},
        {"key and a signature only", header_check_gpg, cat({pgp_old(6, key_v4()), pgp_old(2, sig_v4())}), nullptr},
        {"secret key, then a public subkey's key packet", header_check_gpg,
         cat({pgp_old(6, key_v4()), pgp_old(7, key_v4()), pgp_old(2, sig_v4())}), nullptr},
        // EdDSA keys with ECDH subkeys, as keys are made by default now; an algorithm
        // the format doesn't define is refused.
        {"key ring, EdDSA and ECDH", header_check_gpg,
         cat({pgp_old(6, key_v4(22)), pgp_old(13, user_id), pgp_old(2, sig_v4(22)), pgp_old(14, key_v4(18))}), "gpg"},
        {"key ring, key algorithm 21", header_check_gpg,
         cat({pgp_old(6, key_v4(21)), pgp_old(13, user_id), pgp_old(2, sig_v4()), pgp_old(14, key_v4())}), nullptr},
        {"marker, then a key", header_check_gpg, cat({marker, pgp_old(6, key_v4())}), "pgp"},
        {"marker, then a bad key", header_check_gpg, cat({marker, pgp_old(6, key_v4(21))}), nullptr},
        {"message to a key", header_check_gpg, cat({pgp_old(1, session_key(1)), pgp_new(18, encrypted_data())}), "gpg"},
        {"message, ECDH", header_check_gpg, cat({pgp_old(1, session_key(18)), pgp_new(18, encrypted_data())}), "gpg"},
        {"message, algorithm 21", header_check_gpg, cat({pgp_old(1, session_key(21)), pgp_new(18, encrypted_data())}),
         nullptr},
        {"message to three keys", header_check_gpg,
         cat({pgp_old(1, session_key(18)), pgp_old(1, session_key(1)), pgp_old(1, session_key(18)),
              pgp_new(18, encrypted_data())}),
         "gpg"},
        {"session keys without data", header_check_gpg, cat({pgp_old(1, session_key(1)), pgp_old(1, session_key(1))}),
         nullptr},
        // Integrity-protected data in chunks that run past the buffer (as gpg writes a
        // message to one key): the session key and the data's start make the message.
        {"message to a cv25519 key, data in chunks", header_check_gpg,
         cat({pgp_old(1, session_key(18)), partial_data(18, 3)}), "gpg"},
        {"message to a key, data in chunks of a bad version", header_check_gpg,
         cat({pgp_old(1, session_key(18)), with(partial_data(18, 3), 2, {2})}), nullptr},
        {"message, algorithm 21, data in chunks", header_check_gpg,
         cat({pgp_old(1, session_key(21)), partial_data(18, 3)}), nullptr},
        {"data in chunks after a key", header_check_gpg, cat({pgp_old(6, key_v4()), partial_data(18, 3)}), nullptr},
        {"old encrypted data in chunks", header_check_gpg, cat({pgp_old(1, session_key(18)), partial_data(9, 3)}),
         nullptr},
        {"symmetric message", header_check_gpg, cat({pgp_old(3, symmetric_session_key()), pgp_new(18, encrypted_data())}),
         "gpg"},
        {"encrypted data first", header_check_gpg, cat({pgp_old(9, bytes_t(50, 1)), pgp_old(3, symmetric_session_key())}),
         nullptr},
        {"encrypted data without a session key", header_check_gpg,
         cat({pgp_old(6, key_v4()), pgp_old(9, bytes_t(50, 1))}), nullptr},
        {"marker second", header_check_gpg, cat({pgp_old(6, key_v4()), marker}), nullptr},
        // Packets after the first two that are not packets end the walk.
        {"message, then junk", header_check_gpg,
         cat({pgp_old(3, symmetric_session_key()), pgp_new(18, encrypted_data()), pgp_old(2, {9, 9, 9})}), "gpg"},
        // A 4-byte length past the buffer ends the walk, with the packets before it.
        {"public key ring, huge last packet", header_check_gpg,
         cat({pgp_old(6, key_v4()), pgp_old(13, user_id), pgp_old(2, sig_v4()),
              {0xBA, 0xFF, 0xFF, 0xFF, 0xF0, 4, 0, 0, 0, 0, 1}}),
         "gpg"},
    };
    for (const header_case_t &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::expect_header_sets(c);
    }
}

TEST(ExecHeaders, TrueTypeEndsAreRoundedInSixtyFourBits)
{
    // Tables at the top of the 32-bit range: the end is past 4 GiB, not wrapped short.
    bytes_t head = ttf(1, 16, 0, 0, 2000);
    put_be32(head, 20, 0xFFFFFFF0);
    put_be32(head, 24, 0xFFFFFFF1);
    Record in_progress, f;
    ASSERT_EQ(1, check(header_check_ttf, head, in_progress.f, f.f));
    EXPECT_EQ(0x1FFFFFFE4u, f->expected_size);
}

TEST(ExecHeaders, ReadOnlyTheBufferTheyAreGiven)
{
    // Each header cut at every length up to 64 bytes, in a buffer of exactly that size:
    // the sanitizer build sees any read past it.
    const std::vector<std::pair<header_check_t, bytes_t>> heads = {
        {header_check_exe, pe(0x0002, {{0x200, 0x400, 4096, 30}}, 5000, 3)},
        {header_check_exe, dos(true)},
        {header_check_ttf, ttf(9, 128, 3, 16, 380658)},
        {header_check_woff, with(bytes_t(44, 0), 8, {0, 0, 0x10, 0})},
        {header_check_woff2, woff2(4096, 10, 3000)},
        {header_check_elf, elf64(1, 64, 10000)},
        {header_check_gpg, cat({pgp_old(1, session_key(16)), pgp_new(18, encrypted_data())})},
        {header_check_ecryptfs, ecryptfs(0x1234ABCD ^ 0x3C81B7F5)},
        {header_check_pfx, pfx(1000)},
        {header_check_prc, bytes_t(72, 0)},
        {header_check_axx, with(bytes_t(41, 0), 37, {29, 0, 0, 0})},
        {header_check_evt, with(evt_header(), 48, {50, 0, 0, 0})},
        {header_check_dex, with(with(bytes_t(), 0, {'d', 'e', 'x', '\n', '0', '3', '5', 0}), 36, {0x70, 0, 0, 0})},
    };
    for (const auto &h : heads) {
        for (size_t n = 0; n <= 64 && n <= h.second.size(); n++) {
            bytes_t cut(h.second.begin(), h.second.begin() + static_cast<long>(n));
            Record in_progress, f;
            h.first(cut.data(), static_cast<uint32_t>(cut.size()), 0, in_progress.f, f.f);
        }
    }
}

TEST(ExecWalks, EventLogRecordsToTheFirstThatIsNone)
{
    struct {
        const char *what;
        bytes_t data;
        uint64_t end;
    } cases[] = {
        {"a record of length 4 stops", cat({evt_header(), evt_record(100), evt_record(4), evt_record(60)}), 148},
        {"the end-of-file record goes on by its length",
         cat({evt_header(), evt_record(100), evt_record(40, {0x11, 0x11, 0x11, 0x11}), evt_record(60)}), 248},
        {"other equal bytes stop", cat({evt_header(), evt_record(100), evt_record(40, {0x55, 0x55, 0x55, 0x55})}), 148},
        {"a record of length 7 stops", cat({evt_header(), evt_record(100), evt_record(40), evt_record(7)}), 188},
    };
    for (const auto &c : cases) {
        for (uint32_t bs : {512u, 4096u}) {
            SCOPED_TRACE(std::string(c.what) + " @" + std::to_string(bs));
            Record in_progress, f(bs);
            ASSERT_EQ(1, check(header_check_evt, c.data, in_progress.f, f.f));
            EXPECT_EQ(DC_STOP, feed(c.data, f.f, bs));
            EXPECT_EQ(c.end, f->expected_size);
        }
    }
}

TEST(ExecWalks, AxCryptWalksToItsDataHeaderOrGivesUp)
{
    const bytes_t axx = exec_file("notes.axx");
    for (uint32_t bs : {512u, 4096u}) {
        SCOPED_TRACE(bs);
        Record in_progress, f(bs);
        ASSERT_EQ(1, check(header_check_axx, axx, in_progress.f, f.f));
        EXPECT_EQ(DC_STOP, feed(axx, f.f, bs));
        EXPECT_EQ(axx.size(), f->expected_size);
        // A header shorter than its head: no end is known, the file grows.
        bytes_t broken = axx;
        put_le32(broken, 37, 29);
        put_le32(broken, 66, 3);
        Record g(bs);
        ASSERT_EQ(1, check(header_check_axx, broken, in_progress.f, g.f));
        EXPECT_EQ(DC_CONTINUE, feed(broken, g.f, bs));
        EXPECT_EQ(0u, g->expected_size);
        EXPECT_EQ(nullptr, g->block_check);
    }
}

// Offsets where the packets of an OpenPGP file end (old and new format headers).
std::vector<size_t> pgp_packet_ends(const bytes_t &b)
{
    std::vector<size_t> ends;
    size_t at = 0;
    while (at < b.size()) {
        pgp_header_t h;
        if (!pgp_header(b.data() + at, b.size() - at, false, &h) || h.partial || h.indeterminate)
            break;
        at += h.header_length + h.length;
        ends.push_back(at);
    }
    return ends;
}

// The scan road walks an OpenPGP file's packets as the blocks pass and ends it at its
// last packet, where the file's own bytes say no more: a packet that ends with a block
// leaves the next block to tell (the next key of a ring, or zeros after the file).
TEST(ExecWalks, OpenPgpFilesEndAtTheirLastPacketAsTheBlocksPass)
{
    const bytes_t ring = fixture_file("ends-after", "debian-archive-keyring.gpg.gz");
    const std::vector<size_t> ends = pgp_packet_ends(ring);
    ASSERT_GT(ends.size(), 40u);
    ASSERT_EQ(ring.size(), ends.back());
    // Blocks ending at a key's end, at a signature's, and the whole ring in one block.
    size_t second_key = 0;
    for (size_t e : ends)
        if (e < ring.size() && (ring[e] == 0x99 || ring[e] == 0x98) && second_key == 0)
            second_key = e;
    ASSERT_NE(0u, second_key);
    for (size_t bs : {second_key, ends[3], ring.size()}) {
        SCOPED_TRACE(bs);
        Record in_progress, f(static_cast<uint32_t>(bs));
        ASSERT_EQ(1, check(header_check_gpg, ring, in_progress.f, f.f));
        EXPECT_EQ(DC_STOP, feed(ring, f.f, static_cast<uint32_t>(bs)));
        EXPECT_EQ(ring.size(), f->expected_size);
    }
    // Messages: a deflated one to its stream's end, one to a key to its data's last chunk.
    for (const char *name : {"signed.gpg", "cv25519.gpg"}) {
        const bytes_t message = fixture_file("ends-after", std::string(name) + ".gz");
        for (uint32_t bs : {512u, 4096u}) {
            SCOPED_TRACE(std::string(name) + " @" + std::to_string(bs));
            Record in_progress, f(bs);
            ASSERT_EQ(1, check(header_check_gpg, message, in_progress.f, f.f));
            EXPECT_EQ(DC_STOP, feed(message, f.f, bs, 0));
            EXPECT_EQ(message.size(), f->expected_size);
        }
    }
}

// A compressed message's stream is inflated as the blocks pass, and what it inflates
// to must be whole packets up to the stream's end: damaged data that passes for a
// stream ending early keeps no end (the message runs to the next file).
TEST(ExecWalks, ADamagedCompressedOpenPgpMessageKeepsNoEnd)
{
    // These bytes make zlib end the stream nearly 3000 bytes before the data does.
    bytes_t broken = fixture_file("ends-after", "signed.gpg.gz");
    for (size_t i = 10300; i < 10400; i++)
        broken[i] = 0xFF;
    for (uint32_t bs : {512u, 4096u}) {
        SCOPED_TRACE(bs);
        Record in_progress, f(bs);
        ASSERT_EQ(1, check(header_check_gpg, broken, in_progress.f, f.f));
        EXPECT_EQ(DC_CONTINUE, feed(broken, f.f, bs));
        EXPECT_EQ(0u, f->expected_size);
    }
}

TEST(ExecWalks, VaultEndsAfterItsKeyLine)
{
    const bytes_t vault = exec_file("volume.vault");
    for (uint32_t bs : {512u, 4096u}) {
        SCOPED_TRACE(bs);
        Record in_progress, f(bs);
        ASSERT_EQ(1, check(header_check_vault, vault, in_progress.f, f.f));
        EXPECT_EQ(DC_STOP, feed(vault, f.f, bs));
        EXPECT_EQ(vault.size(), f->expected_size);
    }
}

// A written copy of data, through the record's final check after its header check.
uint64_t final_size(header_check_t hc, const bytes_t &data, uint64_t expected_size_override = UINT64_MAX)
{
    Record in_progress, f;
    EXPECT_EQ(1, check(hc, data, in_progress.f, f.f));
    if (expected_size_override != UINT64_MAX)
        f->expected_size = expected_size_override;
    Written w(f.f, data);
    EXPECT_NE(nullptr, f->final_check);
    if (f->final_check != nullptr)
        f->final_check(f.f);
    return f->size;
}

bytes_t plus(bytes_t a, const bytes_t &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ExecFinal, WrittenCopiesAreCutToTheirEnd)
{
    const bytes_t junk = bytes_t(3000, 0x3C);
    const bytes_t zeros = bytes_t(3000, 0);
    const bytes_t message = exec_file("message.gpg"), symmetric = exec_file("symmetric.gpg"),
                  pub = exec_file("pub.gpg"), sec = exec_file("sec.gpg");
    const bytes_t crypt = exec_file("secret.eCryptfs"), axx = exec_file("notes.axx"),
                  mfa = exec_file("project.mfa"), vfb = exec_file("glyphs.vfb");
    const bytes_t message_cut(message.begin(), message.begin() + static_cast<long>(message.size() - 100));
    struct {
        const char *what;
        header_check_t check;
        bytes_t data;
        uint64_t size;
        uint64_t expected = UINT64_MAX; // the scan road's expected size, when set by hand
    } cases[] = {
        {"message", header_check_gpg, message, message.size()},
        {"message, junk after", header_check_gpg, plus(message, junk), message.size()},
        {"message, zeros after", header_check_gpg, plus(message, zeros), message.size()},
        {"message, cut short", header_check_gpg, message_cut, 0},
        {"symmetric message, junk after", header_check_gpg, plus(symmetric, junk), symmetric.size()},
        {"public keys, zeros after", header_check_gpg, plus(pub, zeros), pub.size()},
        {"secret keys, junk after", header_check_gpg, plus(sec, junk), sec.size()},
        {"eCryptfs, junk after", header_check_ecryptfs, plus(crypt, junk), crypt.size()},
        {"eCryptfs, cut short", header_check_ecryptfs, bytes_t(crypt.begin(), crypt.begin() + 10000), 0},
        // Without an expected size the plain size is the least, and 1 MiB more the most.
        {"eCryptfs, plain size only", header_check_ecryptfs, plus(crypt, junk), crypt.size() + junk.size(), 0},
        {"eCryptfs, plain size only, short", header_check_ecryptfs, bytes_t(crypt.begin(), crypt.begin() + 4000), 0,
         0},
        {"AxCrypt, junk after", header_check_axx, plus(axx, junk), axx.size()},
        {"AxCrypt, cut short", header_check_axx, bytes_t(axx.begin(), axx.end() - 10), 0},
        {"Multimedia Fusion, junk after", header_check_mfa, plus(mfa, junk), mfa.size()},
        {"Multimedia Fusion, no mark", header_check_mfa, bytes_t(mfa.begin(), mfa.begin() + 3000), 0},
        {"font source, junk after", header_check_vfb, plus(vfb, junk), vfb.size()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.size, final_size(c.check, c.data, c.expected));
    }
}

// Random bytes (a fixed seed), as the filler after a file on a used disk.
bytes_t random_bytes(size_t n, uint32_t seed)
{
    bytes_t b(n);
    for (uint8_t &v : b) {
        seed = seed * 1103515245u + 12345u;
        v = uint8_t(seed >> 16);
    }
    return b;
}

// The written copy of an OpenPGP file ends at its last packet whose body passes its
// test: random bytes after it, and packets the format doesn't define or whose bodies
// can't be real, are cut away. A compressed message runs to the end of the data.
TEST(ExecFinal, OpenPgpCopiesEndAtTheirLastPacket)
{
    const bytes_t pub = exec_file("pub.gpg"), ec_pub = exec_file("ec-pub.gpg"), ec_sec = exec_file("ec-sec.gpg"),
                  ec_message = exec_file("ec-message.gpg"), sig = exec_file("detached.sig"),
                  ec_sig = exec_file("ec-detached.sig"), signed_message = exec_file("signed.gpg");
    const struct {
        const char *what;
        bytes_t data;
        uint64_t size;
    } cases[] = {
        {"RSA public keys, random after", plus(pub, random_bytes(8000, 1)), pub.size()},
        {"ed25519 public keys, random after", plus(ec_pub, random_bytes(8000, 2)), ec_pub.size()},
        {"ed25519 secret keys, random after", plus(ec_sec, random_bytes(8000, 3)), ec_sec.size()},
        {"message to two keys, random after", plus(ec_message, random_bytes(8000, 4)), ec_message.size()},
        {"detached signature, random after", plus(sig, random_bytes(8000, 5)), sig.size()},
        {"ed25519 detached signature, zeros after", plus(ec_sig, bytes_t(3000, 0)), ec_sig.size()},
        {"compressed message, random after", plus(signed_message, random_bytes(3000, 6)),
         signed_message.size() + 3000},
        // Packet headers of tags 0, 15 and 20, a user id with control bytes, a trust
        // packet of 40 bytes, integrity data of 21, literal data of an unknown kind.
        {"then tag 0", plus(pub, {0x80, 0x05, 1, 2, 3, 4, 5}), pub.size()},
        {"then tag 15", plus(pub, {0xBC, 0x05, 1, 2, 3, 4, 5}), pub.size()},
        {"then tag 20", plus(pub, {0xD4, 0x05, 1, 2, 3, 4, 5}), pub.size()},
        {"then a user id of control bytes", plus(pub, {0xB4, 0x05, 'a', 0x01, 'b', 0x02, 'c'}), pub.size()},
        {"then a user id", plus(pub, {0xB4, 0x05, 'a', ' ', 'b', '@', 'c'}), pub.size() + 7},
        {"then a long trust packet", plus(pub, plus({0xB0, 40}, bytes_t(40, 0))), pub.size()},
        {"then integrity data of 21 bytes", plus(pub, plus({0xD3, 21}, bytes_t(21, 1))), pub.size()},
        {"then literal data of kind x", plus(pub, {0xAC, 0x07, 'x', 1, 'n', 0, 0, 0, 0}), pub.size()},
        // Packets a key ring doesn't hold end it, whatever their bodies; so does
        // anything after a message's data or after a signature file's signatures.
        {"then literal data", plus(pub, {0xAC, 0x07, 'b', 1, 'n', 0, 0, 0, 0}), pub.size()},
        {"then a session key", plus(pub, bytes_t(ec_message.begin(), ec_message.begin() + 96)), pub.size()},
        {"message, then a signature", plus(ec_message, ec_sig), ec_message.size()},
        {"signature, then a user id", plus(sig, {0xB4, 0x05, 'a', ' ', 'b', '@', 'c'}), sig.size()},
        {"signatures, one after the other", plus(sig, ec_sig), sig.size() + ec_sig.size()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.size, final_size(header_check_gpg, c.data));
    }
}

// The kinds that are one packet on their own are known by that packet read whole: a
// signature whose fields and numbers end exactly with it, compressed data whose stream
// can begin a message.
// Where an OpenPGP header check is called in data of no file, at each 512-byte block
// start whose first byte is one the format registers: how often it accepts.
uint64_t openpgp_heads_in(const bytes_t &data, size_t from, size_t to)
{
    static const uint8_t firsts[] = {0x84, 0x85, 0x88, 0x89, 0x8C, 0x94, 0x95, 0x98, 0x99, 0xA3, 0xA8};
    uint64_t found = 0;
    for (size_t at = from; at < to; at += 512) {
        if (std::find(std::begin(firsts), std::end(firsts), data[at]) == std::end(firsts))
            continue;
        Record in_progress, f;
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(65536, data.size() - at));
        found += header_check_gpg(data.data() + at, n, 0, in_progress.f, f.f) == 1 ? 1 : 0;
    }
    return found;
}

// The wider key ring and message checks still find nothing in 256 MiB of random data
// nor in 128 MiB of deflated data (zlib's default level).
TEST(ExecHeaders, OpenPgpFindsNothingInRandomOrCompressedData)
{
    std::mt19937_64 random(50);
    // 16 MiB at a time, each with the 64 KiB after it that a header check may read.
    bytes_t chunk((16u << 20) + 65536);
    uint64_t found = 0;
    size_t filled = 0;
    for (int i = 0; i < 16; i++) {
        for (size_t k = filled; k < chunk.size(); k += 8) {
            const uint64_t v = random();
            memcpy(chunk.data() + k, &v, 8);
        }
        found += openpgp_heads_in(chunk, 0, 16u << 20);
        memmove(chunk.data(), chunk.data() + (16u << 20), 65536);
        filled = 65536;
    }
    EXPECT_EQ(0u, found) << "in random data";

    // Letters and spaces: deflate codes them with Huffman codes, little else.
    bytes_t deflated, text(8u << 20);
    while (deflated.size() < (128u << 20)) {
        for (size_t k = 0; k < text.size(); k += 8) {
            uint64_t v = random();
            for (size_t j = 0; j < 8; j++, v >>= 8)
                text[k + j] = static_cast<uint8_t>(v % 27 == 26 ? ' ' : 'a' + v % 27);
        }
        uLongf n = compressBound(static_cast<uLong>(text.size()));
        const size_t at = deflated.size();
        deflated.resize(at + n);
        ASSERT_EQ(Z_OK, compress(deflated.data() + at, &n, text.data(), static_cast<uLong>(text.size())));
        deflated.resize(at + n);
    }
    deflated.resize(deflated.size() + 65536, 0);
    EXPECT_EQ(0u, openpgp_heads_in(deflated, 0, deflated.size() - 65536)) << "in deflated data";
}

TEST(ExecHeaders, OpenPgpSinglePacketKinds)
{
    const bytes_t sig = exec_file("ec-detached.sig"), signed_message = exec_file("signed.gpg");
    // The ed25519 signature: a 1-byte length, its two numbers last.
    bytes_t sig_short = sig;
    sig_short[1] = uint8_t(sig[1] - 1);
    bytes_t sig_long = plus(sig, {0});
    sig_long[1] = uint8_t(sig[1] + 1);
    bytes_t hashed_past = sig;
    put_be16(hashed_past, 2 + 4, 0x0400);
    bytes_t hash_17 = with(sig, 2 + 3, {17});
    // The compressed message: algorithm 1, a stored deflate block (gpg keeps random
    // data as it is), then the packets.
    bytes_t stored_bad = signed_message;
    stored_bad[5] ^= 0x01; // the length's complement
    const struct {
        const char *what;
        bytes_t data;
        bool accepted;
    } cases[] = {
        {"ed25519 signature", plus(sig, random_bytes(500, 7)), true},
        {"signature, body a byte short", plus(sig_short, random_bytes(500, 7)), false},
        {"signature, body a byte long", plus(sig_long, random_bytes(500, 7)), false},
        {"signature, hashed area past its body", hashed_past, false},
        {"signature, hash algorithm 17", hash_17, false},
        {"compressed message", signed_message, true},
        {"compressed, algorithm 4", with(signed_message, 1, {4}), false},
        {"compressed, stored length damaged", stored_bad, false},
        // zlib: a header whose check fails, then one that holds (78 9C) before a fixed
        // block whose first byte is no packet's.
        {"compressed zlib, bad check", with(signed_message, 1, {2, 0x78, 0x9D}), false},
        {"compressed zlib, fixed block of a text", with(signed_message, 1, {2, 0x78, 0x9C, 0xF3, 0x48, 0xCD}), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Record in_progress, f;
        EXPECT_EQ(c.accepted ? 1 : 0, check(header_check_gpg, c.data, in_progress.f, f.f));
    }
}

// A version 4 signature of the algorithm without subpackets: its fields, then the
// signature's bytes as given.
bytes_t signature_of(uint8_t algorithm, const bytes_t &value)
{
    bytes_t b = {4, 0x00, algorithm, 8, 0, 0, 0, 0, 0xAB, 0xCD};
    b.insert(b.end(), value.begin(), value.end());
    return b;
}

// An X25519 (25) or X448 (26) session key: its ephemeral key, then the length of what
// follows, the cipher and the wrapped key.
bytes_t native_session_key(uint8_t algorithm, uint8_t wrapped)
{
    bytes_t b = {3, 1, 2, 3, 4, 5, 6, 7, 8, algorithm};
    b.resize(b.size() + (algorithm == 25 ? 32 : 56), 0x44);
    b.push_back(wrapped);
    b.push_back(9);
    b.resize(b.size() + wrapped - 1, 0x55);
    return b;
}

TEST(ExecHeaders, OpenPgpPublicKeyAlgorithms)
{
    // Key rings of each algorithm: those OpenPGP defines (RFC 4880, 6637, 9580) and the
    // Elgamal of old keys (20) are keys, the reserved and undefined ones are not.
    for (int a = 0; a < 40; a++) {
        const bool defined = (a >= 1 && a <= 3) || (a >= 16 && a <= 20) || a == 22 || (a >= 25 && a <= 28);
        const uint8_t algorithm = static_cast<uint8_t>(a);
        const bytes_t ring =
            cat({pgp_old(6, key_v4(algorithm)), pgp_old(13, user_id), pgp_old(2, sig_v4(algorithm))});
        Record in_progress, f;
        EXPECT_EQ(defined ? 1 : 0, check(header_check_gpg, ring, in_progress.f, f.f)) << "algorithm " << a;
    }
    // Signatures read whole (a detached signature is one packet) and session keys whose
    // fields are no numbers.
    const bytes_t mpi256 = plus({0x01, 0x00}, bytes_t(32, 0x3C));
    const struct {
        const char *what;
        bytes_t data;
        bool accepted;
    } cases[] = {
        {"ECDSA signature, two numbers", pgp_old(2, signature_of(19, plus(mpi256, mpi256))), true},
        {"ECDSA signature, one number", pgp_old(2, signature_of(19, mpi256)), false},
        {"Ed25519 signature, 64 bytes", pgp_old(2, signature_of(27, bytes_t(64, 0x61))), true},
        {"Ed25519 signature, 63 bytes", pgp_old(2, signature_of(27, bytes_t(63, 0x61))), false},
        {"Ed448 signature, 114 bytes", pgp_old(2, signature_of(28, bytes_t(114, 0x62))), true},
        {"message to an X25519 key", cat({pgp_old(1, native_session_key(25, 25)), pgp_new(18, encrypted_data())}),
         true},
        {"message to an X448 key", cat({pgp_old(1, native_session_key(26, 41)), pgp_new(18, encrypted_data())}), true},
        {"message to an X25519 key, wrapped key too short",
         cat({pgp_old(1, native_session_key(25, 9)), pgp_new(18, encrypted_data())}), false},
        {"message to an X25519 key, a byte too many",
         cat({pgp_old(1, plus(native_session_key(25, 25), {0})), pgp_new(18, encrypted_data())}), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Record in_progress, f;
        EXPECT_EQ(c.accepted ? 1 : 0, check(header_check_gpg, plus(c.data, random_bytes(500, 3)), in_progress.f, f.f));
    }
}

TEST(ExecFinal, PacketLengthsOfBothFormats)
{
    struct {
        bytes_t bytes;
        bool old_format;
        uint32_t header;
        uint64_t length;
        bool flag;
    } cases[] = {
        {{0x88, 0x20}, true, 2, 0x20, false},
        {{0x89, 0x01, 0x02}, true, 3, 0x102, false},
        {{0x8A, 0xFF, 0xFF, 0xFF, 0xFF}, true, 5, 0xFFFFFFFF, false},
        {{0x8B}, true, 1, 0, true},
        {{100}, false, 1, 100, false},
        {{192, 0}, false, 2, 192, false},
        {{223, 255}, false, 2, 8383, false},
        {{255, 0x80, 0, 0, 0}, false, 5, 0x80000000, false},
        {{224 + 13}, false, 1, 8192, true},
    };
    for (const auto &c : cases) {
        uint32_t header = 0;
        uint64_t length = 0;
        bool flag = false;
        const bool ok = c.old_format ? pgp_old_packet_length(c.bytes.data(), c.bytes.size(), &header, &flag, &length)
                                     : pgp_new_packet_length(c.bytes.data(), c.bytes.size(), &header, &flag, &length);
        ASSERT_TRUE(ok);
        EXPECT_EQ(c.header, header);
        EXPECT_EQ(c.length, length);
        EXPECT_EQ(c.flag, flag);
        // One byte short: not all there.
        if (c.bytes.size() > 1) {
            EXPECT_FALSE(c.old_format ? pgp_old_packet_length(c.bytes.data(), c.bytes.size() - 1, &header, &flag, &length)
                                      : pgp_new_packet_length(c.bytes.data(), c.bytes.size() - 1, &header, &flag, &length));
        }
    }
}

TEST(ExecRename, WrittenFilesTakeTheNameTheyStore)
{
    EXPECT_EQ(std::set<std::string>{"0000100_tidetable.exe"}, renamed(exec_file("tides.exe"), "0000100.exe", rename_exe));
    EXPECT_EQ(std::set<std::string>{"0000100_tidetable.exe"},
              renamed(exec_file("tides-signed.exe"), "0000100.exe", rename_exe));
    // No original name: the internal one, with the old extension.
    EXPECT_EQ(std::set<std::string>{"0000200_harbourlib.dll"},
              renamed(exec_file("harbour.dll"), "0000200.dll", rename_exe));
    EXPECT_EQ(std::set<std::string>{"0000300_Thorgrim.d2s"}, renamed(exec_file("hero.d2s"), "0000300.d2s", rename_d2s));
    EXPECT_EQ(std::set<std::string>{"0000400_Autumn_Song.pzh"},
              renamed(exec_file("song.pzh"), "0000400.pzh", rename_pzh));
    // Programs without a version resource keep their name.
    EXPECT_EQ(std::set<std::string>{"0000500.exe"}, renamed(exec_file("win16.exe"), "0000500.exe", rename_exe));
}

// A program whose resource section is at 0x400 (address 0x1000), holding rsrc.
bytes_t program_with_resources(const bytes_t &rsrc)
{
    bytes_t b = pe(0x0002, {{0x200, 0x200, 0, 0}, {0x400, 0x400, 0, 0, ".rsrc", 0x1000}});
    b.resize(0x400, 0);
    b.insert(b.end(), rsrc.begin(), rsrc.end());
    if (b.size() < 0x800)
        b.resize(0x800, 0);
    return b;
}

// A resource directory at off: its entries (id, offset).
void rsrc_dir(bytes_t &b, size_t off, const std::vector<std::pair<uint32_t, uint32_t>> &entries)
{
    put_le16(b, off + 14, static_cast<uint16_t>(entries.size()));
    for (size_t k = 0; k < entries.size(); k++) {
        put_le32(b, off + 16 + 8 * k, entries[k].first);
        put_le32(b, off + 20 + 8 * k, entries[k].second);
    }
}

TEST(ExecRename, HostileVersionResourcesEndQuicklyWithoutARename)
{
    // Every entry of the root points back at the root, 1024 times over.
    bytes_t self(16 + 8 * 1024, 0);
    rsrc_dir(self, 0, std::vector<std::pair<uint32_t, uint32_t>>(1024, {16, 0x80000000u}));
    // A version data entry whose tree has zero lengths.
    bytes_t zero(0x100, 0);
    rsrc_dir(zero, 0, {{16, 0x80000020u}});
    rsrc_dir(zero, 0x20, {{1, 0x80000040u}});
    rsrc_dir(zero, 0x40, {{0x409, 0x60}});
    put_le32(zero, 0x60, 0x1080); // data at 0x480 of the file
    put_le32(zero, 0x64, 0x80);
    // A string table whose string reaches past its parent.
    bytes_t past = zero;
    put_le16(past, 0x80, 0x1000);
    put(past, 0x86, bytes_t{'V', 0, 'S', 0, '_', 0});
    const struct {
        const char *what;
        bytes_t rsrc;
    } cases[] = {{"self-pointing directory", self}, {"zero lengths", zero}, {"overlong lengths", past}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(std::set<std::string>{"0000600.exe"},
                  renamed(program_with_resources(c.rsrc), "0000600.exe", rename_exe));
    }
}

TEST(ExecRename, VersionStringsAreFoundOnlyInsideTheirTree)
{
    // The real resource's version data, then the same with its string's length past
    // its table: no match outside what the blocks hold.
    auto utf16 = [](const std::string &s) {
        bytes_t b;
        for (char ch : s) {
            b.push_back(static_cast<uint8_t>(ch));
            b.push_back(0);
        }
        b.push_back(0);
        b.push_back(0);
        return b;
    };
    auto block = [&](const std::string &key, const bytes_t &value, uint16_t type, uint16_t value_length,
                     const bytes_t &children) {
        bytes_t b(6, 0);
        const bytes_t k = utf16(key);
        b.insert(b.end(), k.begin(), k.end());
        b.resize((b.size() + 3) / 4 * 4, 0);
        b.insert(b.end(), value.begin(), value.end());
        b.resize((b.size() + 3) / 4 * 4, 0);
        b.insert(b.end(), children.begin(), children.end());
        put_le16(b, 0, static_cast<uint16_t>(b.size()));
        put_le16(b, 2, value_length);
        put_le16(b, 4, type);
        return b;
    };
    const bytes_t name = utf16("tidetable.exe");
    const bytes_t str = block("OriginalFilename", name, 1, static_cast<uint16_t>(name.size() / 2), {});
    const bytes_t table = block("040904b0", {}, 1, 0, str);
    const bytes_t info = block("StringFileInfo", {}, 1, 0, table);
    const bytes_t root = block("VS_VERSION_INFO", bytes_t(52, 0), 0, 52, info);
    const bytes_t key = utf16("OriginalFilename");
    uint64_t value = 0;
    uint32_t value_bytes = 0;
    ASSERT_TRUE(pe_find_version_string(root.data(), root.size(), key.data(), static_cast<uint32_t>(key.size()), &value,
                                       &value_bytes));
    EXPECT_EQ(name, bytes_t(root.begin() + static_cast<long>(value), root.begin() + static_cast<long>(value + value_bytes)));
    // Every cut of the data: found only when whole, no read past it.
    for (size_t n = 0; n < root.size(); n++) {
        bytes_t cut(root.begin(), root.begin() + static_cast<long>(n));
        EXPECT_FALSE(pe_find_version_string(cut.data(), cut.size(), key.data(), static_cast<uint32_t>(key.size()),
                                            &value, &value_bytes));
    }
}

} // namespace

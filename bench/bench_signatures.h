/*
 * Builds a fixed list of signatures, each an offset and a byte string, and registers every one
 * with the signature index under one shared check and one stat record. b turns byte values into
 * strings, signatures holds the list for the program's life, and register_bench hands each entry
 * to register_signature. A benchmark's format descriptor can pass register_bench as its
 * registration function.
 */
#pragma once
// A realistic signature set for benchmarks: the first bytes of common picture, audio,
// video, document, archive and executable formats. Every header check reads a few
// bytes and refuses, so each block pays for the whole walk of its buckets.
#include "file_recovery/carve/signature_index.h"

#include <cstring>
#include <string>
#include <vector>

namespace benchsigs {

// The check for every signature. It reads bytes 40 and 41 of the buffer, so the buffer must hold
// at least 42 bytes. It returns 1 only when they are 0x5a and 0xa5, and 0 otherwise.
inline int refuse(const uint8_t *buffer, uint32_t, uint32_t, const carved_file_t *, carved_file_t *)
{
    return buffer[40] == 0x5a && buffer[41] == 0xa5;
}

// One signature: the bytes expected at offset from a block's start.
struct Sig {
    uint32_t offset;
    std::string bytes;
};

// Builds the bytes one value at a time so zeros stay in the string; a C string literal would stop
// at its first zero. For example, b({0x1f, 0x8b, 8}) gives a 3-byte string.
inline std::string b(std::initializer_list<int> v)
{
    std::string s;
    // Each value is cast to char, so values above 127 keep their low eight bits.
    for (int c : v)
        s += static_cast<char>(c);
    return s;
}

inline const std::vector<Sig> &signatures()
{
    // A function-local static, built on the first call and shared by every later call.
    static const std::vector<Sig> sigs = {
        {0, b({0xff, 0xd8, 0xff, 0xe0})}, {0, b({0xff, 0xd8, 0xff, 0xe1})}, {0, b({0xff, 0xd8, 0xff, 0xdb})},
        {0, b({0xff, 0xd8, 0xff, 0xfe})}, {0, b({0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a})},
        {0, b({0x8a, 'M', 'N', 'G'})}, {0, "GIF87a"}, {0, "GIF89a"}, {0, "BM"}, {0, "%PDF-"},
        {0, b({'P', 'K', 3, 4})}, {0, b({'P', 'K', 5, 6})}, {0, b({'R', 'a', 'r', '!', 0x1a, 7})},
        {0, b({'7', 'z', 0xbc, 0xaf, 0x27, 0x1c})}, {0, b({0x1f, 0x8b, 8})}, {0, "BZh"},
        {0, b({0xfd, '7', 'z', 'X', 'Z', 0})}, {0, "ID3"}, {0, b({0xff, 0xfb})}, {0, b({0xff, 0xf3})},
        {0, "OggS"}, {0, "fLaC"}, {0, "RIFF"}, {0, "FORM"}, {0, b({0x30, 0x26, 0xb2, 0x75})},
        {0, b({0x1a, 0x45, 0xdf, 0xa3})}, {4, "ftyp"}, {4, "moov"}, {4, "mdat"}, {4, "wide"},
        {0, b({0, 0, 1, 0xba})}, {0, b({0, 0, 1, 0xb3})}, {0, b({0, 0, 0, 0x0c, 'j', 'P', ' ', ' '})},
        {0, b({0, 0, 1, 0})}, {0, b({0, 1, 0, 0, 0})}, {0, b({0, 0, 2, 0})}, {0, b({0, 0, 0, 0x20, 'f', 't', 'y', 'p'})},
        {0, b({0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1})}, {0, "{\\rtf"}, {0, "<?xml"}, {0, "<html"},
        {0, "<!DOCTYPE"}, {0, "MZ"}, {0, b({0x7f, 'E', 'L', 'F'})}, {0, b({0xca, 0xfe, 0xba, 0xbe})},
        {0, b({0xfe, 0xed, 0xfa, 0xce})}, {0, b({0xcf, 0xfa, 0xed, 0xfe})}, {0, "8BPS"},
        {0, b({'I', 'I', 0x2a, 0})}, {0, b({'M', 'M', 0, 0x2a})}, {0, b({'I', 'I', 'R', 'O'})},
        {0, "SQLite format 3"}, {0, "!BDN"}, {0, "regf"}, {0, b({'L', 0, 0, 0, 1, 0x14, 2, 0})},
        {0, "MSCF"}, {0, "ITSF"}, {0, "AC10"}, {0, "solid "}, {0, "#!/"}, {0, "\xef\xbb\xbf"},
        {0, "-----BEGIN"}, {0, "From "}, {0, "Return-Path:"}, {0, "BEGIN:VCARD"}, {0, "<?php"},
        {0, b({0x00, 0x00, 0x00, 0x14, 'f', 't', 'y', 'p'})}, {0, b({0x00, 0x00, 0x00, 0x18, 'f', 't', 'y', 'p'})},
        {0, "wOFF"}, {0, "OTTO"}, {0, "true"}, {0, "FWS"}, {0, "CWS"}, {0, "MThd"}, {0, "IMPM"},
        {0, "Extended Module:"}, {0, ".snd"}, {0, "caff"}, {0, "DSD "}, {0, "MAC "}, {0, "wvpk"},
        {0, "TTA1"}, {0, "MPCK"}, {0, "ADIF"}, {0, b({0xff, 0xf1})}, {0, b({0xff, 0xf9})},
        {0, "RIFX"}, {0, "FLV"}, {0, b({0x00, 0x00, 0x01, 0xba, 0x44})}, {0, b({0x47, 0x40})},
        {0, "gimp xcf"}, {0, "DDS "}, {0, "P6\n"}, {0, "#?RADIANCE"}, {0, b({0x76, 0x2f, 0x31, 0x01})},
        {0, "SIMPLE  ="}, {0, "CDF\x01"}, {0, b({0x89, 'H', 'D', 'F'})}, {0, "qfi"}, {0, "KDM"},
        {0, "conectix"}, {0, "vhdxfile"}, {0, "QFI\xfb"}, {0, "VMDK"}, {0, "KDMV"},
        {257, b({'u', 's', 't', 'a', 'r', 0})}, {257, "ustar  "}, {0x8001, "CD001"}, {1080, "M.K."},
        {0x438, b({0x53, 0xef})}, {65, "BOOKMOBI"}, {60, "BOOKMOBI"}, {0x20, "CD001"}, {8, "AVI "},
        {8, "WAVE"}, {8, "AIFF"}, {8, "WEBP"}, {2, "-lh5-"}, {2, "-lh6-"}, {0, b({0x60, 0xea})},
    };
    return sigs;
}

// Declared inline, so every translation unit that includes this header shares the one object.
inline format_desc_t g_desc{"bench", "", 0, 0, 1, 1, nullptr};

inline void register_bench(format_stat_t *stat)
{
    // The length comes from the string's size, not from a terminator, so embedded zeros are part
    // of the signature.
    for (const Sig &s : signatures())
        register_signature(s.offset, s.bytes.data(), static_cast<uint32_t>(s.bytes.size()), refuse, stat);
}

} // namespace benchsigs

// The other picture and graphics-resource modules: their header checks as one table of
// cases, the record walks of metafiles, Paint Shop Pro and OpenCanvas files, and the
// final checks on written copies.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/pictures.h"
#include "file_recovery/formats/tiff.h"
#include "pictures_test_util.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

// A bitmap file header: "BM", the file size at 2, pixel data offset 54 at 10 and the info header's
// size at 14, little-endian, the rest zero. Setting byte 15 makes the header size 40 + 256 = 296,
// refused; a file size of 64 is refused while 65 passes with 65 as expected and minimum size; a
// data offset of 100 in a 100-byte file is refused.
bytes_t bmp_head(uint32_t file_size, uint8_t header_size = 40)
{
    bytes_t b;
    put(b, 0, "BM");
    put_le32(b, 2, file_size);
    put_le32(b, 10, 54);
    put_le32(b, 14, header_size);
    return b;
}

// A standard metafile header: its size in words, object count, largest record in words.
bytes_t wmf_standard(uint32_t words, uint16_t objects, uint32_t largest)
{
    // The first six bytes are the standard header's type, its size of 9 words and its version;
    // then the file size in words at 6, the object count at 10, the largest record in words at 12
    // and a zero count at 16, 18 bytes in all. 300 words give an expected 600 bytes; a largest
    // record of 299 words passes and 300 does not, nor do zero objects; 0xFFFFFFFF words with a
    // small record pass but are held to 52428800 bytes.
    bytes_t b = {0x01, 0x00, 0x09, 0x00, 0x00, 0x03};
    put_le32(b, 6, words);
    put_le16(b, 10, objects);
    put_le32(b, 12, largest);
    put_le16(b, 16, 0);
    return b;
}

bytes_t wmf_placeable(const bytes_t &standard)
{
    // The placeable key, zeros up to 22 bytes, then the standard header. The cases expect 600 + 22
    // = 622 for the 300-word metafile, acceptance with no expected size when the inner header
    // fails, and refusal when bytes 16 to 17 are set.
    bytes_t b = {0xD7, 0xCD, 0xC6, 0x9A};
    b.resize(22, 0);
    b.insert(b.end(), standard.begin(), standard.end());
    return b;
}

bytes_t ico_head(uint8_t side, uint16_t bits, uint32_t size, uint32_t offset)
{
    // Reserved zero, type 1, one entry, then the entry from 6: width and height, no palette, a
    // zero byte, one plane at 10, bit count at 12, picture size at 14 and offset at 18, so one
    // entry's directory ends at 22. An accepted icon's expected size is offset plus size, 22 +
    // 1128 for the common case; side 0 means 256 pixels.
    bytes_t b = {0, 0, 1, 0, 1, 0, side, side, 0, 0};
    put_le16(b, 10, 1);
    put_le16(b, 12, bits);
    put_le32(b, 14, size);
    put_le32(b, 18, offset);
    return b;
}

// An icon's directory with a second entry after the first.
bytes_t ico_two(uint8_t side2, uint32_t size2, uint32_t offset2)
{
    // The first entry is 16x16, 1128 bytes at 38, just after a two-entry directory (6 + 2 x 16);
    // the count is raised to 2 and the second entry written at 22. The file ends where the later
    // picture ends: 4264 bytes at 1166 give 5430, 100 at 38 leave 38 + 1128, and an offset of 37
    // falls in the directory and is refused.
    bytes_t b = ico_head(16, 32, 1128, 38);
    put_le16(b, 4, 2);
    put(b, 22, {side2, side2, 0, 0});
    put_le16(b, 26, 1);
    put_le16(b, 28, 32);
    put_le32(b, 30, size2);
    put_le32(b, 34, offset2);
    return b;
}

// An icon of one 16x16 entry of the bit count whose picture at 22 starts with a bitmap
// header of that size, planes and depth.
bytes_t ico_bitmap(uint16_t bits, uint32_t header_size, uint16_t planes, uint16_t depth)
{
    // The entry's 296 bytes start at 22 with a bitmap header: its size, width 16, height 32 (16
    // rows and their mask), planes and depth. With bit count 0 the cases take depths 4 and 24 and
    // header sizes 40 and 124, and refuse depth 3, two planes or a 41-byte header; bit counts 2,
    // 12, 33 and 256 are refused whatever this header holds.
    bytes_t b = ico_head(16, bits, 296, 22);
    put_le32(b, 22, header_size);
    put_le32(b, 26, 16);
    put_le32(b, 30, 32);
    put_le16(b, 34, planes);
    put_le16(b, 36, depth);
    return b;
}

// An icon of one 16x16 entry of the bit count whose picture at 22 is a PNG.
bytes_t ico_png(uint16_t bits)
{
    // With the 8-byte PNG signature at the entry's offset, bit count 0 is accepted and the file
    // ends at 22 + 300.
    bytes_t b = ico_head(16, bits, 300, 22);
    put(b, 22, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    return b;
}

// An icon whose entries (width, height; byte 0 for 256) have pictures at the offsets
// given, each of 300 bytes: a PNG header of the size given, a bitmap header (40 bytes,
// 32 bits) of the width and rows given, or nothing (zeros).
enum ico_picture_t { ICO_PNG, ICO_BITMAP, ICO_NONE };
struct ico_entry_t {
    uint8_t width, height;
    ico_picture_t picture;
    uint32_t picture_width, picture_height; // rows of a bitmap: twice the height with its mask
    uint32_t offset;
};
// Each entry takes 16 bytes from 6 with one plane, 32 bits and 300 bytes of picture, which is
// written at its offset. A PNG gets its signature and the IHDR chunk head (length 13), with width
// and height big-endian 16 and 20 bytes in; a bitmap gets a 40-byte header with width, rows, one
// plane and 32 bits.
bytes_t ico_of(std::initializer_list<ico_entry_t> entries)
{
    bytes_t b = {0, 0, 1, 0};
    put_le16(b, 4, static_cast<uint16_t>(entries.size()));
    size_t at = 6;
    for (const ico_entry_t &e : entries) {
        put(b, at, {e.width, e.height, 0, 0});
        put_le16(b, at + 4, 1);
        put_le16(b, at + 6, 32);
        put_le32(b, at + 8, 300);
        put_le32(b, at + 12, e.offset);
        at += 16;
        // Odd-shaped entries are judged by these pictures: 16x11 passes with a 16x11 PNG or a
        // bitmap of 16 by 22 rows, and fails with 16x16, 11x16, 11 rows or 32 by 22. One whose
        // picture is past the buffer fails alone or beside a bare 16x16 entry, but passes beside a
        // 16x11 entry with a matching PNG, 64x44 at 70000 then ending at 70300.
        if (e.picture == ICO_PNG) {
            put(b, e.offset, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
            put_be32(b, e.offset + 16, e.picture_width);
            put_be32(b, e.offset + 20, e.picture_height);
        } else if (e.picture == ICO_BITMAP) {
            put_le32(b, e.offset, 40);
            put_le32(b, e.offset + 4, e.picture_width);
            put_le32(b, e.offset + 8, e.picture_height);
            put_le16(b, e.offset + 12, 1);
            put_le16(b, e.offset + 14, 32);
        }
    }
    return b;
}

// The text's bytes without a terminating zero, so the header ends where the string does. "P6\n40
// 40\t255\n" is 14 bytes, then 40 x 40 x 3 samples; a largest value of 65535 makes samples two
// bytes (15 + 9600); a P4 row of 40 bits takes 5 bytes, so 9 + 5 x 40.
bytes_t pnm_text(const std::string &s)
{
    return bytes_t(s.begin(), s.end());
}

// Record type at 0, header size at 4, the " EMF" signature at 40, version 0x10000 at 44 and the
// file size at 48, zero-padded to the header's size. The cases refuse type 2, headers of 50 or 54
// bytes, a file size of 87 and a set byte at 58; an accepted header's expected size is its 108
// bytes, not the 1000 in its size field.
bytes_t emf_head(uint32_t type = 1, uint32_t header_size = 108, uint32_t file_size = 1000)
{
    bytes_t b;
    put_le32(b, 0, type);
    put_le32(b, 4, header_size);
    put(b, 40, " EMF");
    put_le32(b, 44, 0x10000);
    put_le32(b, 48, file_size);
    b.resize(header_size, 0);
    return b;
}

bytes_t dpx_head(bool big_endian, uint32_t size, const std::string &date)
{
    // "SDPX" marks big-endian and "XPDS" little-endian; the version sits at 8, the file size at 16
    // in that order, the creation date at 136, in 768 bytes. The date "2021:06:15:10:20:30"
    // becomes the time, one with a non-digit leaves 0 but the file accepted; size 18 is refused,
    // 0x7FFFFFFF is held to 10485760, and V2.0 passes where V3.0 does not.
    bytes_t b;
    put(b, 0, big_endian ? "SDPX" : "XPDS");
    put(b, 8, "V1.0");
    big_endian ? put_be32(b, 16, size) : put_le32(b, 16, size);
    put(b, 136, date);
    b.resize(768, 0);
    return b;
}

// A big-endian DPX head whose size field says size, with one image element of w x h
// pixels of the descriptor and depth, its data at offset.
struct dpx_element_t {
    uint8_t descriptor, depth;
    uint16_t packing = 0, encoding = 0;
    uint32_t offset = 8192, line_padding = 0, image_padding = 0;
};
bytes_t dpx_picture(uint32_t size, uint32_t w, uint32_t h, const dpx_element_t &e)
{
    // Image data offset 8192 at 4, one element at 770, pixels per line at 772, lines at 776, then
    // the element from 780: descriptor, depth, packing, encoding, data offset and both paddings.
    // For 47 x 31 RGB (descriptor 50): 8 bits give 141 bytes a line, 144 in whole words; packed
    // 10-bit samples take 1410 bits, 45 words or 180 bytes; filled ones 47 words, 188 bytes; RGBA
    // at 16 bits is 47 x 4 x 2 = 376.
    bytes_t b = dpx_head(true, size, "");
    put_be32(b, 4, 8192);
    put_be16(b, 770, 1);
    put_be32(b, 772, w);
    put_be32(b, 776, h);
    put(b, 780 + 20, {e.descriptor});
    put(b, 780 + 23, {e.depth});
    put_be16(b, 780 + 24, e.packing);
    put_be16(b, 780 + 26, e.encoding);
    put_be32(b, 780 + 28, e.offset);
    put_be32(b, 780 + 32, e.line_padding);
    put_be32(b, 780 + 36, e.image_padding);
    // In the padded case the 47 one-byte pixels of a line round to 48, plus 4 of line padding,
    // times 31 lines, plus 100 after the picture, from offset 4096.
    b.resize(2048, 0);
    return b;
}

bytes_t raf_head(uint32_t a, uint32_t a_len, uint32_t b, uint32_t b_len, uint32_t c, uint32_t c_len)
{
    // "FUJIFILMCCD-RAW " then three offset and length pairs, big-endian from 84. 160/100, 0/0,
    // 300/5000 expect 5300, where the last part ends; a first offset of 100 is refused as inside
    // the header, and all zeros as no data.
    bytes_t h;
    put(h, 0, "FUJIFILMCCD-RAW ");
    const uint32_t v[] = {a, a_len, b, b_len, c, c_len};
    for (int k = 0; k < 6; k++)
        put_be32(h, 84 + 4 * k, v[k]);
    return h;
}

bytes_t mrw_head(uint32_t header_length, uint16_t height, uint16_t width, uint8_t bits)
{
    // "\0MRM", the header length big-endian at 4, "\0PRD" at 8, then height at 24, width at 26 and
    // bits a sample at 32. Expected size is the header length, 8 leading bytes and the picture:
    // 1000 + 8 + 24 x 40 x 12 / 8 = 1008 + 1440; the largest fields still fit in 64 bits.
    bytes_t b = {0, 'M', 'R', 'M'};
    put_be32(b, 4, header_length);
    put(b, 8, {0, 'P', 'R', 'D'});
    put_be16(b, 24, height);
    put_be16(b, 26, width);
    put(b, 32, {bits});
    return b;
}

bytes_t psp_head(uint16_t major)
{
    // The 32-byte signature, the major version at 32 and a "~BK" block marker at 36. Version 5
    // expects 36, the marker's offset, version 3 expects 0, and any other marker at 36 is refused.
    bytes_t b;
    put(b, 0, std::string("Paint Shop Pro Image File\n\x1a\0\0\0\0\0", 32));
    put_le16(b, 32, major);
    put(b, 36, std::string("~BK\0", 4));
    return b;
}

TEST(PictureHeader, CasesOfEachModule)
{
    UtcZone utc_zone;
    const bytes_t bmp = picture("bmp3-24bit.bmp");
    const bytes_t ico = picture("ico-32.ico");
    const bytes_t ico256 = picture("ico-256.ico");
    const bytes_t ico_multi = picture("ico-multi.ico");
    const bytes_t dpx_v2 = picture("dpx-v2.dpx");
    // The profile's size at 0 must not be 127, and a set byte at 120 is refused.
    const bytes_t icc = picture("icc-Gray.icc");
    // An accepted PCX sets an expected size of 128, its header; version 1, 2 bits, an odd planes
    // word or a window edge of 0xFFFF are refused.
    const bytes_t pcx = picture("pcx.pcx");
    // This copy fills the bytes the other leaves zero; setting 126 or 127 is refused, as are zero
    // or five planes (four pass), 39-byte lines for a 40-pixel 8-bit window, and a window of 65536
    // pixels.
    const bytes_t pillow_pcx = fixture_file("variants", "pillow.pcx.gz");
    // A PICT head expects no size but a minimum of 512; a frame off the origin (byte 515) or a
    // source left (543) set is refused.
    const bytes_t pict = picture("pict.pct");
    const bytes_t oci = picture("opencanvas.oci");
    const bytes_t xcf = picture("gimp.xcf");
    const bytes_t x3f = picture("x3f.x3f");
    // A DjVu length of zero at 8 is refused, and so is one past the format's maximum.
    const bytes_t djv = picture("djvu-c44.djv");
    const bytes_t big_wmf_words = wmf_standard(0xFFFFFFFF, 1, 100);
    // Fields a case leaves out stay 0, so an accepted case that names no sizes checks that none
    // was set, as the xcf and x3f rows do; in fh5 the bytes 0, 0, 0x20, 0 at 8 read big-endian as
    // 8192.
    struct Case {
        const char *what;
        header_check_t hc;
        bytes_t head;
        int accepted;
        const char *extension = nullptr;
        uint64_t expected_size = 0;
        uint64_t min_size = 0;
        uint64_t time = 0;
    } cases[] = {
        {"bmp", header_check_bmp, bmp, 1, "bmp", bmp.size(), 65},
        {"bmp header size 40, byte 15 set", header_check_bmp, with(bmp, 15, {1}), 0},
        {"bmp header size 41", header_check_bmp, with(bmp, 14, {41}), 0},
        {"bmp of 64 bytes", header_check_bmp, bmp_head(64), 0},
        {"bmp of 65 bytes", header_check_bmp, bmp_head(65), 1, "bmp", 65, 65},
        {"bmp with reserved bytes", header_check_bmp, with(bmp_head(100), 7, {1}), 0},
        {"bmp data after its end", header_check_bmp, with(bmp_head(100), 10, {100}), 0},
        {"ico 16x16 at 22", header_check_ico, ico_head(16, 32, 1128, 22), 1, "ico", 22 + 1128},
        {"ico fixture", header_check_ico, ico, 1, "ico", ico.size()},
        {"ico not square", header_check_ico, with(ico_head(16, 32, 1128, 22), 7, {32}), 0},
        {"ico 8x8", header_check_ico, ico_head(8, 32, 100, 22), 0},
        // 256 pixels: width and height bytes 0.
        {"ico 256x256", header_check_ico, ico_head(0, 32, 5000, 22), 1, "ico", 22 + 5000},
        {"ico 256 fixture", header_check_ico, ico256, 1, "ico", ico256.size()},
        // Several pictures: the file ends with the data that ends last.
        {"ico three pictures", header_check_ico, ico_multi, 1, "ico", ico_multi.size()},
        {"ico second picture last", header_check_ico, ico_two(32, 4264, 1166), 1, "ico", 1166 + 4264},
        {"ico second picture first", header_check_ico, ico_two(32, 100, 38), 1, "ico", 38 + 1128},
        {"ico second picture 8x8", header_check_ico, ico_two(8, 100, 1166), 0},
        {"ico second picture inside the directory", header_check_ico, ico_two(32, 100, 37), 0},
        {"ico of no picture", header_check_ico, with(ico_head(16, 32, 1128, 22), 4, {0}), 0},
        {"ico directory past the buffer", header_check_ico, with(ico_head(16, 32, 1128, 22), 4, {0xFF, 0x1F}), 0},
        {"ico 24 bits", header_check_ico, ico_head(16, 24, 100, 22), 1, "ico", 22 + 100},
        // A bit count of 0: the entry's picture says its depth.
        {"ico bit count 0, bitmap of 4 bits", header_check_ico, ico_bitmap(0, 40, 1, 4), 1, "ico", 22 + 296},
        {"ico bit count 0, 124-byte bitmap header", header_check_ico, ico_bitmap(0, 124, 1, 24), 1, "ico", 22 + 296},
        {"ico bit count 0, PNG", header_check_ico, ico_png(0), 1, "ico", 22 + 300},
        {"ico bit count 0, bitmap of 3 bits", header_check_ico, ico_bitmap(0, 40, 1, 3), 0},
        {"ico bit count 0, bitmap of 2 planes", header_check_ico, ico_bitmap(0, 40, 2, 4), 0},
        {"ico bit count 0, bitmap header of 41 bytes", header_check_ico, ico_bitmap(0, 41, 1, 4), 0},
        {"ico bit count 0, no picture there", header_check_ico, ico_head(16, 0, 296, 22), 0},
        {"ico bit count 0, picture past the buffer", header_check_ico, ico_head(16, 0, 296, 70000), 0},
        // Bit counts no picture has: refused whatever the picture says.
        {"ico 2 bits", header_check_ico, ico_bitmap(2, 40, 1, 4), 0},
        {"ico 12 bits", header_check_ico, ico_bitmap(12, 40, 1, 4), 0},
        {"ico 33 bits", header_check_ico, ico_bitmap(33, 40, 1, 4), 0},
        {"ico 256 bits", header_check_ico, ico_bitmap(256, 40, 1, 4), 0},
        {"ico data inside the header", header_check_ico, ico_head(16, 8, 100, 21), 0},
        // Entries that aren't square, or under 16 pixels: their pictures say the same size.
        {"ico 16x11 PNG", header_check_ico, ico_of({{16, 11, ICO_PNG, 16, 11, 22}}), 1, "ico", 22 + 300},
        {"ico 16x11 bitmap", header_check_ico, ico_of({{16, 11, ICO_BITMAP, 16, 22, 22}}), 1, "ico", 22 + 300},
        {"ico 11x16 bitmap", header_check_ico, ico_of({{11, 16, ICO_BITMAP, 11, 32, 22}}), 1, "ico", 22 + 300},
        {"ico 30x32 bitmap", header_check_ico, ico_of({{30, 32, ICO_BITMAP, 30, 64, 22}}), 1, "ico", 22 + 300},
        {"ico 256x176 PNG", header_check_ico, ico_of({{0, 176, ICO_PNG, 256, 176, 22}}), 1, "ico", 22 + 300},
        {"ico 8x8 bitmap", header_check_ico, ico_of({{8, 8, ICO_BITMAP, 8, 16, 22}}), 1, "ico", 22 + 300},
        {"ico 16x11 beside 16x16", header_check_ico,
         ico_of({{16, 16, ICO_NONE, 0, 0, 38}, {16, 11, ICO_PNG, 16, 11, 338}}), 1, "ico", 338 + 300},
        // The picture after the buffer, beside one of another shape seen.
        {"ico 64x44 past the buffer beside 16x11 seen", header_check_ico,
         ico_of({{16, 11, ICO_PNG, 16, 11, 38}, {64, 44, ICO_NONE, 0, 0, 70000}}), 1, "ico", 70000 + 300},
        {"ico 16x11 without a picture", header_check_ico, ico_of({{16, 11, ICO_NONE, 0, 0, 22}}), 0},
        {"ico 16x11, PNG of 16x16", header_check_ico, ico_of({{16, 11, ICO_PNG, 16, 16, 22}}), 0},
        {"ico 16x11, PNG of 11x16", header_check_ico, ico_of({{16, 11, ICO_PNG, 11, 16, 22}}), 0},
        {"ico 16x11, bitmap of 16 by 11 rows", header_check_ico, ico_of({{16, 11, ICO_BITMAP, 16, 11, 22}}), 0},
        {"ico 16x11, bitmap of 32 by 22", header_check_ico, ico_of({{16, 11, ICO_BITMAP, 32, 22, 22}}), 0},
        {"ico 16x11, bitmap of 2 planes", header_check_ico,
         with(ico_of({{16, 11, ICO_BITMAP, 16, 22, 22}}), 22 + 12, {2}), 0},
        {"ico 16x11, bitmap header of 41 bytes", header_check_ico,
         with(ico_of({{16, 11, ICO_BITMAP, 16, 22, 22}}), 22, {41}), 0},
        {"ico 16x11 past the buffer", header_check_ico, ico_of({{16, 11, ICO_NONE, 0, 0, 70000}}), 0},
        {"ico 16x11 past the buffer beside 16x16", header_check_ico,
         ico_of({{16, 16, ICO_NONE, 0, 0, 38}, {16, 11, ICO_NONE, 0, 0, 70000}}), 0},
        {"ico 16x16 beside 16x11 without a picture", header_check_ico,
         ico_of({{16, 16, ICO_NONE, 0, 0, 38}, {16, 11, ICO_NONE, 0, 0, 338}}), 0},
        // The checks every entry has still hold.
        {"ico 16x11 of 2 planes", header_check_ico, with(ico_of({{16, 11, ICO_PNG, 16, 11, 22}}), 10, {2}), 0},
        {"ico 16x11 reserved byte", header_check_ico, with(ico_of({{16, 11, ICO_PNG, 16, 11, 22}}), 9, {1}), 0},
        {"ico 16x11 of 12 bits", header_check_ico, with(ico_of({{16, 11, ICO_PNG, 16, 11, 22}}), 12, {12}), 0},
        {"ico 16x11 data inside the directory", header_check_ico, ico_of({{16, 11, ICO_NONE, 0, 0, 21}}), 0},
        {"wmf", header_check_wmf, wmf_standard(300, 5, 78), 1, "wmf", 600},
        {"wmf largest record just fits", header_check_wmf, wmf_standard(300, 2, 299), 1, "wmf", 600},
        {"wmf largest record too big", header_check_wmf, wmf_standard(300, 1, 300), 0},
        {"wmf without objects", header_check_wmf, wmf_standard(300, 0, 78), 0},
        {"wmf sizes near 2^32", header_check_wmf, wmf_standard(0xFFFFFFFF, 1, 0xFFFFFFFF), 0},
        {"wmf of 8 GiB", header_check_wmf, big_wmf_words, 1, "wmf", 52428800},
        {"placeable wmf", header_check_wmf_placeable, wmf_placeable(wmf_standard(300, 5, 78)), 1, "wmf", 622},
        {"placeable wmf, bad inner header", header_check_wmf_placeable, wmf_placeable(wmf_standard(300, 0, 78)),
         1, "wmf", 0},
        {"placeable wmf, bytes 16-17 set", header_check_wmf_placeable,
         with(wmf_placeable(wmf_standard(300, 5, 78)), 16, {1}), 0},
        {"EMF-marked placeable", header_check_wmf_placeable, with(bytes_t(40, 0), 0, {' ', 'E', 'M', 'F'}), 1,
         "wmf", 0},
        {"emf", header_check_emf, emf_head(), 1, "emf", 108},
        {"emf of record type 2", header_check_emf, emf_head(2), 0},
        {"emf header of 50 bytes", header_check_emf, emf_head(1, 50), 0},
        {"emf header of 54 bytes", header_check_emf, emf_head(1, 54), 0},
        {"emf of 87 bytes", header_check_emf, emf_head(1, 108, 87), 0},
        {"emf reserved word set", header_check_emf, with(emf_head(), 58, {1}), 0},
        {"psp version 5", header_check_psp, psp_head(5), 1, "psp", 36},
        {"psp version 3: no walk", header_check_psp, psp_head(3), 1, "psp", 0},
        {"psp without a block", header_check_psp, with(psp_head(5), 36, {'~', 'B', 'X'}), 0},
        {"oci", header_check_oci, oci, 1, "oci", 0},
        {"oci second chunk not one", header_check_oci, with(oci, 56, {'X'}), 0},
        {"oci second chunk lower case", header_check_oci, with(oci, 57, {'i'}), 0},
        {"dpx little-endian", header_check_dpx, dpx_head(false, 5000, "2021:06:15:10:20:30"), 1, "dpx", 5000, 0,
         utc(2021, 6, 15, 10, 20, 30)},
        {"dpx big-endian", header_check_dpx, dpx_head(true, 5000, ""), 1, "dpx", 5000},
        {"dpx date not digits", header_check_dpx, dpx_head(false, 5000, "2021:06:15:10:2x:30"), 1, "dpx", 5000},
        {"dpx of 18 bytes", header_check_dpx, dpx_head(false, 18, ""), 0},
        {"dpx V2.0", header_check_dpx, with(dpx_head(false, 5000, ""), 9, {'2'}), 1, "dpx", 5000},
        {"dpx V2.0 fixture", header_check_dpx, dpx_v2, 1, "dpx", dpx_v2.size(), 0, utc(2021, 6, 15, 10, 20, 30)},
        {"dpx V3.0", header_check_dpx, with(dpx_head(false, 5000, ""), 9, {'3'}), 0},
        {"dpx past its maximum", header_check_dpx, dpx_head(false, 0x7FFFFFFF, ""), 1, "dpx", 10485760},
        // The picture's own size when the size field counts less: 47 x 31 RGB pixels,
        // lines of whole 32-bit words (three 10-bit samples a word when filled), of
        // 16-bit samples, with padding after each line and after the picture.
        {"dpx 8 bits", header_check_dpx, dpx_picture(8192 + 4371, 47, 31, {50, 8}), 1, "dpx", 8192 + 31 * 144},
        {"dpx 10 bits filled", header_check_dpx, dpx_picture(8192 + 4371, 47, 31, {50, 10, 1}), 1, "dpx",
         8192 + 31 * 188},
        {"dpx 10 bits packed", header_check_dpx, dpx_picture(8192 + 4371, 47, 31, {50, 10, 0}), 1, "dpx",
         8192 + 31 * 180},
        {"dpx 12 bits filled", header_check_dpx, dpx_picture(8192 + 4371, 47, 31, {50, 12, 1}), 1, "dpx",
         8192 + 31 * 282},
        {"dpx 16 bits, RGBA", header_check_dpx, dpx_picture(8192 + 4371, 47, 31, {51, 16}), 1, "dpx",
         8192 + 31 * 376},
        {"dpx padded", header_check_dpx, dpx_picture(100, 47, 31, {6, 8, 0, 0, 4096, 4, 100}), 1, "dpx",
         4096 + 31 * (48 + 4) + 100},
        // A size field past the picture holds; a picture the fields can't size gives way
        // to it: run-length coded, a descriptor the format doesn't have, too large.
        {"dpx size field larger", header_check_dpx, dpx_picture(90000, 47, 31, {50, 16}), 1, "dpx", 90000},
        {"dpx run-length coded", header_check_dpx, dpx_picture(9000, 47, 31, {50, 16, 0, 1}), 1, "dpx", 9000},
        {"dpx descriptor 200", header_check_dpx, dpx_picture(9000, 47, 31, {200, 16}), 1, "dpx", 9000},
        {"dpx depth 7", header_check_dpx, dpx_picture(9000, 47, 31, {50, 7}), 1, "dpx", 9000},
        {"dpx of 2^32 lines", header_check_dpx, dpx_picture(9000, 0xFFFFFFFF, 0xFFFFFFFF, {50, 64}), 1, "dpx",
         9000},
        {"raf", header_check_raf, raf_head(160, 100, 0, 0, 300, 5000), 1, "raf", 5300},
        {"raf offset inside the header", header_check_raf, raf_head(100, 100, 0, 0, 300, 5000), 0},
        {"raf without data", header_check_raf, raf_head(0, 0, 0, 0, 0, 0), 0},
        {"mrw", header_check_mrw, mrw_head(1000, 24, 40, 12), 1, "mrw", 1008 + 1440},
        {"mrw largest", header_check_mrw, mrw_head(0xFFFFFFFF, 65535, 65535, 255), 1, "mrw",
         0xFFFFFFFFull + 8 + (65535ull * 65535 * 255 + 7) / 8},
        {"mrw without PRD", header_check_mrw, with(mrw_head(1000, 24, 40, 12), 9, {'X'}), 0},
        {"icc", header_check_icc, icc, 1, "icc", icc.size()},
        {"icc of 127 bytes", header_check_icc, with(icc, 0, {0, 0, 0, 127}), 0},
        {"icc reserved byte set", header_check_icc, with(icc, 120, {1}), 0},
        {"djv", header_check_djv, djv, 1, "djv", djv.size()},
        {"djv of length 0", header_check_djv, with(djv, 8, {0, 0, 0, 0}), 0},
        {"djv past its maximum", header_check_djv, with(djv, 8, {0x0C, 0x80, 0, 0}), 0},
        {"fh5", header_check_fh5, with(bytes_t{'A', 'G', 'D', '1', 0xBE, 0xB8, 0xBB, 0xCE}, 8, {0, 0, 0x20, 0}),
         1, "fh5", 0x2000, 4096},
        {"fh5 of 11 bytes", header_check_fh5, with(bytes_t{'A', 'G', 'D', '1', 0xBE, 0xB8, 0xBB, 0xCE}, 8,
                                                   {0, 0, 0, 11}), 0},
        {"pcx", header_check_pcx, pcx, 1, "pcx", 128},
        {"pcx version 1", header_check_pcx, with(pcx, 1, {1}), 0},
        {"pcx 2 bits", header_check_pcx, with(pcx, 3, {2}), 0},
        {"pcx odd planes word", header_check_pcx, with(pcx, 64, {1}), 0},
        {"pcx window right of its end", header_check_pcx, with(pcx, 4, {0xFF, 0xFF}), 0},
        // Pillow fills the palette's end and the screen size.
        {"pcx from Pillow", header_check_pcx, pillow_pcx, 1, "pcx", 128},
        {"pcx from Pillow, filler byte 126 set", header_check_pcx, with(pillow_pcx, 126, {1}), 0},
        {"pcx from Pillow, filler byte 127 set", header_check_pcx, with(pillow_pcx, 127, {1}), 0},
        {"pcx from Pillow, no planes", header_check_pcx, with(pillow_pcx, 65, {0}), 0},
        {"pcx from Pillow, four planes", header_check_pcx, with(pillow_pcx, 65, {4}), 1, "pcx", 128},
        {"pcx from Pillow, five planes", header_check_pcx, with(pillow_pcx, 65, {5}), 0},
        // 40 pixels of 8 bits: 40 bytes a line at the least.
        {"pcx from Pillow, lines of 40 bytes", header_check_pcx, with(pillow_pcx, 66, {40, 0}), 1, "pcx", 128},
        {"pcx from Pillow, lines of 39 bytes", header_check_pcx, with(pillow_pcx, 66, {39, 0}), 0},
        {"pcx from Pillow, window of 65536 pixels", header_check_pcx, with(pillow_pcx, 8, {0xFF, 0xFF}), 0},
        {"pct", header_check_pct, pict, 1, "pct", 0, 512},
        {"pct frame off the origin", header_check_pct, with(pict, 515, {1}), 0},
        {"pct source left set", header_check_pct, with(pict, 543, {1}), 0},
        {"xcf", header_check_xcf, xcf, 1, "xcf"},
        {"xcf base type 3", header_check_xcf, with(xcf, 25, {3}), 0},
        {"xcf width 0", header_check_xcf, with(xcf, 14, {0, 0, 0, 0}), 0},
        {"x3f", header_check_x3f, x3f, 1, "x3f"},
        {"x3f rotated 45", header_check_x3f, with(x3f, 36, {45, 0, 0, 0}), 0},
        {"pgm", header_check_pnm, picture("pnm-p5.pgm"), 1, "pgm", 6196},
        {"ppm", header_check_pnm, picture("pnm-p3.ppm.gz"), 1, "ppm"},
        {"pbm comment not printable", header_check_pnm, with(picture("pnm-p4.pbm"), 6, {0x01}), 0},
        // Raw kinds without a comment: the size (and the largest value) right after the magic.
        {"ppm from Pillow", header_check_pnm, fixture_file("variants", "pillow.ppm.gz"), 1, "ppm", 4813},
        {"pgm from netpbm", header_check_pnm, fixture_file("variants", "netpbm.pgm.gz"), 1, "pgm", 2317},
        {"pbm from netpbm", header_check_pnm, fixture_file("variants", "netpbm.pbm.gz"), 1, "pbm", 297},
        {"ppm spaces between the fields", header_check_pnm, pnm_text("P6\n40  40\t255\n"), 1, "ppm", 14 + 40 * 40 * 3},
        {"ppm largest value 65535", header_check_pnm, pnm_text("P6\n40 40\n65535\n"), 1, "ppm", 15 + 40 * 40 * 6},
        {"ppm largest value 0", header_check_pnm, pnm_text("P6\n40 40\n0\n"), 0},
        {"ppm largest value 65536", header_check_pnm, pnm_text("P6\n40 40\n65536\n"), 0},
        {"ppm width 0", header_check_pnm, pnm_text("P6\n0 40\n255\n"), 0},
        {"ppm without its largest value", header_check_pnm, pnm_text("P6\n40 40\n\xff\xff"), 0},
        {"ppm width of 32 bits", header_check_pnm, pnm_text("P6\n4294967295 40\n255\n"), 1, "ppm", 21 + 4294967295ull * 40 * 3},
        {"ppm width past 32 bits", header_check_pnm, pnm_text("P6\n4294967296 40\n255\n"), 0},
        {"pgm letter in the size", header_check_pnm, pnm_text("P5\n4x 40\n255\n"), 0},
        {"pbm size, then the bits", header_check_pnm, pnm_text("P4\n40 40\n\xff"), 1, "pbm", 9 + 5 * 40},
        {"pbm one size only", header_check_pnm, pnm_text("P4\n40\n\xff"), 0},
        // Plain kinds need their comment; a comment needs its space.
        {"ppm plain without a comment", header_check_pnm, pnm_text("P3\n40 40\n255\n"), 0},
        {"ppm raw, comment without its space", header_check_pnm, pnm_text("P6\n#x\n40 40\n255\n"), 0},
        // A raw picture with GIMP's comment ends after its samples too.
        {"ppm raw with a comment", header_check_pnm, pnm_text("P6\n# GIMP\n40 40\n255\n"), 1, "ppm", 20 + 40 * 40 * 3}
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record none, out;
        // Each head is checked as a file with nothing found before it; only accepted ones go on to
        // the recorded fields.
        ASSERT_EQ(c.accepted, check(c.hc, c.head, none.f, out.f));
        if (c.accepted == 0)
            continue;
        EXPECT_STREQ(c.extension, out->extension);
        EXPECT_EQ(c.expected_size, out->expected_size);
        EXPECT_EQ(c.min_size, out->min_size);
        EXPECT_EQ(c.time, out->time);
    }
}

// Appends a record: type, size, then body bytes of 0x10 up to size; a size under 8 or of 100000
// and over gets only its 8-byte head, so huge values in the field don't grow the buffer.
void emf_record(bytes_t &b, uint32_t type, uint32_t size)
{
    const size_t at = b.size();
    put_le32(b, at, type);
    put_le32(b, at + 4, size);
    b.resize(at + (size >= 8 && size < 100000 ? size : 8), 0x10);
}

TEST(PictureWalk, MetafileRecords)
{
    // Header, a record, the end-of-file record, then more bytes.
    const auto emf = [](uint32_t second_size, uint32_t file_size = 0) {
        // Header, a 16-byte record of type 0x27, the record under test of type 0x25, a 20-byte end
        // record of type 14, then 600 filler bytes; the walk should stop at 108 + 16 + 12 + 20 =
        // 156. Without file_size the size field gets the real length.
        bytes_t b = emf_head(1, 108, file_size);
        emf_record(b, 0x27, 16);
        emf_record(b, 0x25, second_size);
        emf_record(b, 14, 20);
        if (file_size == 0)
            put_le32(b, 48, static_cast<uint32_t>(b.size()));
        b.resize(b.size() + 600, 0x10);
        return b;
    };
    // Sizes of 6 (under a record's head) and 14 (not a multiple of 4) are errors; so is 0x7FFFFFFC
    // in a 2000-byte file, and 40 bytes in a 150-byte file, since 108 + 16 + 40 = 164 passes 150.
    struct Case {
        const char *what;
        bytes_t data;
        int result;
        uint64_t end;
    } cases[] = {
        {"to the end record", emf(12), DC_STOP, 108 + 16 + 12 + 20},
        {"second record of 6 bytes", emf(6), DC_ERROR, 0},
        {"second record of 14 bytes", emf(14), DC_ERROR, 0},
        {"record of 0x7FFFFFFC bytes", emf(0x7FFFFFFC, 2000), DC_ERROR, 0},
        {"record past the file's size", emf(40, 150), DC_ERROR, 0},
    };
    for (const Case &c : cases) {
        // At 16 bytes a block the records cross block boundaries.
        for (uint32_t bs : {16u, 512u}) {
            SCOPED_TRACE(std::string(c.what) + " @" + std::to_string(bs));
            Record rec(bs);
            EXPECT_EQ(c.result, carve(header_check_emf, c.data, rec, bs));
            if (c.result == DC_STOP) {
                EXPECT_EQ(c.end, rec->expected_size);
            }
        }
    }
    // inkscape's metafiles, one with a bitmap record of 1.9 MiB.
    for (const char *name : {"emf-inkscape.emf", "emf-bitmap.emf.gz"}) {
        const bytes_t data = picture(name);
        Record rec(4096);
        EXPECT_EQ(DC_STOP, carve(header_check_emf, data, rec, 4096)) << name;
        // The walk ends exactly at each file's size, also for the one with a 1.9 MiB bitmap
        // record.
        EXPECT_EQ(data.size(), rec->expected_size) << name;
    }
}

TEST(PictureWalk, PlaceableMetafileSizeCountedEitherWay)
{
    // The standard header, a 10-byte record, the end record: 34 bytes after the 22 of
    // the placeable header. Writers give 17 words (the metafile) or 28 (the whole file).
    bytes_t metafile = wmf_standard(17, 1, 5);
    // A record of 5 words (10 bytes), function 0x012E, then from 28 the end record of 3 words; the
    // size field at 22 + 6 gets 17 (the metafile) or 28 (with the placeable 22 bytes), and both
    // must end at 22 + 34 = 56.
    put(metafile, 18, {5, 0, 0, 0, 0x2E, 0x01, 0, 0, 0, 0});
    put(metafile, 28, {3, 0, 0, 0, 0, 0});
    for (uint32_t words : {17u, 28u}) {
        bytes_t file = wmf_placeable(metafile);
        put_le32(file, 22 + 6, words);
        file.resize(file.size() + 1000, 0x03);
        for (uint32_t bs : {32u, 512u}) {
            Record rec(bs);
            EXPECT_EQ(DC_STOP, carve(header_check_wmf_placeable, file, rec, bs)) << words << " @" << bs;
            EXPECT_EQ(56u, rec->expected_size) << words << " @" << bs;
        }
    }
}

TEST(PictureWalk, BlockChainsEndAtTheFirstOtherBytes)
{
    const bytes_t psp = picture("psp.pspimage");
    const bytes_t oci = picture("opencanvas.oci");
    for (uint32_t bs : {16u, 100u, 512u}) {
        SCOPED_TRACE(bs);
        for (bool zeros : {true, false}) {
            bytes_t p = psp, o = oci;
            // Three blocks of zeros or of 'Q' follow each file; the walk ends at the file's own
            // size either way, also at 100, no power of two.
            p.resize(p.size() + 3 * bs, zeros ? 0 : 'Q');
            o.resize(o.size() + 3 * bs, zeros ? 0 : 'Q');
            Record rp(bs), ro(bs);
            EXPECT_EQ(DC_STOP, carve(header_check_psp, p, rp, bs));
            EXPECT_EQ(psp.size(), rp->expected_size);
            EXPECT_EQ(DC_STOP, carve(header_check_oci, o, ro, bs));
            EXPECT_EQ(oci.size(), ro->expected_size);
        }
    }
}


TEST(PictureFinal, WrittenCopies)
{
    const bytes_t jxr = picture("jpegxr.wdp");
    bytes_t jxr_longer = jxr;
    // Each fixture gets bytes past its end so the final check must find the end itself: 4096 'a'
    // here, 3000 spaces after the Canon raw, 70000 spaces and 3000 zeros after the two PICTs.
    jxr_longer.resize(jxr.size() + 4096, 0x61);
    const bytes_t crw = picture("crw.crw");
    bytes_t crw_longer = crw;
    crw_longer.resize(crw.size() + 3000, 0x20);
    const bytes_t pict = picture("pict.pct"), pict_netpbm = picture("pict-netpbm.pct");
    bytes_t pict_longer = pict, pict_netpbm_longer = pict_netpbm;
    pict_longer.resize(pict.size() + 70000, 0x20);
    pict_netpbm_longer.resize(pict_netpbm.size() + 3000, 0);
    // 100 bytes short, so no end-of-picture opcode is written.
    const bytes_t pict_short(pict.begin(), pict.end() - 100);
    // ImageMagick's picture: header, clip region, then its direct-bits opcode (0x9A) at
    // 564, whose first row's count (after the base address, pixel map, rectangles and
    // mode) is set to run past the file.
    ASSERT_EQ(0x9Au, be_at(pict, 564, 2));
    // 566 + 4 + 46 + 18 = 634, the first row's count, set to 0xFFFF.
    const bytes_t pict_rows_past = with(pict, 566 + 4 + 46 + 18, {0xFF, 0xFF});
    struct Case {
        const char *what;
        final_check_t fc;
        // written is the count of 0x31 bytes used when data is empty; expected and min_size go
        // into the record, and size is what the final check must leave.
        uint64_t written;
        uint64_t expected;
        uint64_t min_size;
        // fh5 keeps 4096 bytes past the expected 6000 (20000 written gives 10096), keeps 8000 as
        // written and drops 5999; truncating to 5300 cuts 9000 but leaves 5000; a PICT of 527
        // bytes, or of 900 under a minimum of 1000, is dropped to 0.
        uint64_t size;
        bytes_t data = {};
        const char *extension = nullptr;
    } cases[] = {
        // The opcodes end the picture, whatever its size field holds (ImageMagick
        // writes 512 there; ppmtopict the low 16 bits of the length after the lead).
        {"pct from ImageMagick", final_check_pct, 0, 0, 512, pict.size(), pict_longer},
        {"pct from ppmtopict", final_check_pct, 0, 0, 7824, pict_netpbm.size(), pict_netpbm_longer},
        // No end-of-picture opcode within what was written: kept as written.
        {"pct cut short", final_check_pct, 0, 0, 512, pict.size() - 100, pict_short},
        {"pct of bytes no opcode walk ends", final_check_pct, 200000, 0, 1000, 200000},
        {"pct whose rows run past it", final_check_pct, 0, 0, 512, pict_rows_past.size(), pict_rows_past},
        {"pct under its minimum", final_check_pct, 900, 0, 1000, 0},
        {"pct of 527 bytes", final_check_pct, 527, 0, 0, 0},
        {"fh5", final_check_fh5, 20000, 6000, 0, 6000 + 4096},
        {"fh5 short of its length", final_check_fh5, 5999, 6000, 0, 0},
        {"fh5 within 4096 of it", final_check_fh5, 8000, 6000, 0, 8000},
        {"raf cut to its end", final_check_truncate_expected, 9000, 5300, 0, 5300},
        {"raf shorter", final_check_truncate_expected, 5000, 5300, 0, 5000},
        {"wdp", final_check_tiff, 0, 0, 0, jxr.size(), jxr_longer, "wdp"},
        {"crw", final_check_crw, 0, 0, 0, crw.size(), crw_longer},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bytes_t data = c.data.empty() ? bytes_t(c.written, 0x31) : c.data;
        EXPECT_EQ(c.size, written_final_size(c.fc, data, c.expected, c.min_size, c.extension));
    }
}

} // namespace

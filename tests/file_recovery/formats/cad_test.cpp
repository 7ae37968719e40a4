// The CAD drawing and 3D model modules: what each header check accepts and sets, the
// Blender block chains in both byte orders and pointer sizes, the drawing exchange
// files' end line and the text CAD family's footer, on the scan road and on written
// copies.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/cad.h"
#include "file_recovery/formats/format_modules.h"
#include "science_bytes.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

// A 512-byte zero buffer with magic at offset 0.
bytes_t head(const std::string &magic, size_t size = 512)
{
    bytes_t b(size, 0);
    put(b, 0, magic);
    return b;
}

// Same as head, with the magic placed at offset.
bytes_t at(size_t offset, const std::string &magic, size_t size = 512)
{
    bytes_t b(size, 0);
    put(b, offset, magic);
    return b;
}

// 84 bytes: text at 0 ended by one zero byte, the rest of the 80-byte area filled with pad, and
// the triangle count at 80. Accepted rows expect 84 + 50 * count: 1000 gives 50084, and 0xFFFFFFFF
// needs 64 bits.
bytes_t stl(const std::string &text, uint32_t triangles, uint8_t pad = ' ')
{
    bytes_t b(84, pad);
    put(b, 0, text);
    b[text.size()] = 0;
    put_le32(b, 80, triangles);
    return b;
}

// Returns a copy with a big-endian value at offset, so a base buffer can feed several rows.
bytes_t be32_at(bytes_t b, size_t offset, uint32_t v)
{
    put_be32(b, offset, v);
    return b;
}

// Fixed byte pairs at 40, 48, 56, 64 and 72. The row that changes byte 72 shows the check reads
// them.
bytes_t z2d()
{
    bytes_t b(128, 0);
    put(b, 40, {0xC3, 0x40});
    put(b, 48, {0xC3, 0x40});
    put(b, 56, {0xBF, 0x40});
    put(b, 64, {0xBF, 0x40});
    put(b, 72, {0xB7, 0x40});
    return b;
}

// Each row is handed to expect_header_sets. Where a row is accepted with a non-zero expected size,
// the header check must also have chosen block_check_expected_size.
TEST(CadHeader, WhatEachHeaderSets)
{
    bytes_t mk5 = head("\x36\xff\xff\xff");
    put_le32(mk5, 28, 0x461C4000);
    // Length 1000 at 4 gives the expected 1008. Lengths as small as 7 are refused, as is "FOR8" in
    // place of "FOR4".
    bytes_t mb = be32_at(head("FOR4"), 4, 1000);
    put(mb, 8, "MayaFOR4");
    // Four lead bytes, then 14 characters stored as little-endian UTF-16, each followed by a zero
    // byte.
    const std::string skp_head = std::string("\xff\xfe\xff\x0e", 4) + std::string("S\0k\0e\0t\0c\0h\0U\0p\0 \0M\0o\0d\0e\0l\0", 28);
    const std::string pds_like(12, 'x');
    const testsupport::header_sets_t cases[] = {
        {"stl padded header", header_check_stl, stl("solid harbour", 1000), "stl", 50084},
        {"stl 64 characters of text", header_check_stl, stl("solid " + std::string(58, 'a'), 2), "stl", 184},
        {"stl text past 64", header_check_stl, stl("solid " + std::string(59, 'a'), 2), nullptr},
        {"stl padded with zeros", header_check_stl, stl("solid harbour", 2, 0), nullptr},
        {"stl without a zero byte", header_check_stl, with(stl("solid harbour", 2), 13, {' '}), nullptr},
        {"stl 2^31 triangles", header_check_stl, stl("solid x", 0x80000000u), "stl", 84 + 50ull * 0x80000000u},
        {"stl 2^32 - 1 triangles", header_check_stl, stl("solid x", 0xFFFFFFFFu), "stl", 84 + 50ull * 0xFFFFFFFFu},
        {"asm", header_check_asm, head("#UGC:2 ASSEMBLY 1234 ABC"), "asm"},
        {"asm control character", header_check_asm, head("#UGC:2 ASSEMBLY 12\t4"), nullptr},
        {"drw", header_check_drw, head("#UGC:2 DRAWING 1234"), "drw"},
        {"drw control character", header_check_drw, head("#UGC:2 DRAWING 12\x01" "4"), nullptr},
        {"frm", header_check_frm, head("#UGC:2 DWGFORM 1234"), "frm"},
        {"frm line end", header_check_frm, head("#UGC:2 DWGFORM\n123"), nullptr},
        {"prt", header_check_prt, head("#UGC:2 PART \x01\x02"), "prt"},
        {"tph", header_check_tph, head("#UGC:2 MFG_TOOL_PATH 123"), "tph"},
        {"tph control character", header_check_tph, head("#UGC:2 MFG_TOOL_PATH 1\x7f"), nullptr},
        {"mfg", header_check_mfg, head("#UGC:2 MFG_ASSEM\x01"), "mfg"},
        {"catdrawing", header_check_catdrawing, head(std::string("V5_CFV2\0\0", 9)), "catdrawing"},
        {"skd", header_check_skd, head("AutoSketch drawing database\r\n"), "skd"},
        {"skp", header_check_skp, head(skp_head), "skp"},
        {"lxo", header_check_lxo, be32_at(head(std::string("FORM\0\0\0\0LXOB", 12)), 4, 5000), "lxo", 5008},
        {"lwo", header_check_lxo, be32_at(head(std::string("FORM\0\0\0\0LWO2", 12)), 4, 11), "lwo", 19},
        {"lxo length 10", header_check_lxo, be32_at(head(std::string("FORM\0\0\0\0LXOB", 12)), 4, 10), nullptr},
        {"lxo other form", header_check_lxo, be32_at(head(std::string("FORM\0\0\0\0LXXB", 12)), 4, 5000), nullptr},
        {"aiff form", header_check_lxo, be32_at(head(std::string("FORM\0\0\0\0AIFF", 12)), 4, 5000), nullptr},
        {"mb", header_check_mb, mb, "mb", 1008, 16},
        {"mb upper case", header_check_mb, with(mb, 9, {'A', 'Y', 'A'}), "mb", 1008, 16},
        {"mb length 7", header_check_mb, be32_at(mb, 4, 7), nullptr},
        {"mb without FOR4", header_check_mb, with(mb, 0, {'F', 'O', 'R', '8'}), nullptr},
        {"mp", header_check_mp, with(head("FOR4"), 8, {'M', 'P', 'L', 'E'}), "mp", 0, 16},
        {"mp without FOR4", header_check_mp, head("FOR8"), nullptr},
        {"dwg", header_check_dwg, head(std::string("AC1015\0\0\0\0\0", 11)), "dwg"},
        {"mcd", header_check_mcd, at(14, "VectorWorks"), "mcd"},
        {"mcd byte 1", header_check_mcd, with(at(14, "VectorWorks"), 1, {1}), nullptr},
        {"plt", header_check_plt, at(2, "Gerber Scientific Products GRAPHIX ADVANTAGE"), "plt"},
        {"amd 1.20", header_check_amd, head("Licom-APS File V1.20"), "amd"},
        {"atd 1.19", header_check_amd, head("Licom-APS File V1.19"), "atd"},
        {"amt", header_check_amt, head("Licom-APS Tool File V1.20"), "amt"},
        {"att 1.08", header_check_amt, head("Licom-APS Tool File V1.08"), "att"},
        {"mk5", header_check_mk5, mk5, "mk5"},
        {"mk5 other value", header_check_mk5, with(mk5, 28, {1}), nullptr},
        {"3dm", header_check_3dm, head("3D Geometry File Format        3"), "3dm"},
        {"3dm x", header_check_3dm, head("3D Geometry File Format    x"), nullptr},
        {"binvox", header_check_binvox, head("#binvox 1\ndim 32 32 32\n"), "binvox"},
        {"z2d", header_check_z2d, z2d(), "z2d"},
        {"z2d byte 72", header_check_z2d, with(z2d(), 72, {0xB8}), nullptr},
        {"cdt", header_check_cdt, at(12, "CONCEPT"), "cdt"},
        {"cdl", header_check_cdt, with(at(12, "CONCEPT"), 0, {0xEE}), "cdl"},
        {"cdd", header_check_cdt, with(at(12, "CONCEPT"), 0, {0xEF}), "cdd"},
        {"freeway", header_check_freeway, at(16, "\x13" "Freeway 5 Pro 5.0"), "freeway"},
    };
    for (const testsupport::header_sets_t &c : cases) {
        SCOPED_TRACE(c.what);
        const testsupport::header_outcome_t o = testsupport::expect_header_sets(c);
        if (o.accepted && c.expected_size != 0) {
            EXPECT_EQ(block_check_expected_size, o.block_check);
        }
    }
}

TEST(CadHeader, AThreeDimensionalModelHeadOfSpacesToTheBufferEndIsRefused)
{
    // The head is followed only by spaces up to the end of the 64-byte buffer. Unlike the accepted
    // row, nothing follows them, and the check must return 0.
    const bytes_t b = head("3D Geometry File Format " + std::string(40, ' '), 64);
    Record none;
    Record rec;
    EXPECT_EQ(0, header_check_3dm(b.data(), static_cast<uint32_t>(b.size()), 0, none.f, rec.f));
}

// '_' or '-' picks the 4- or 8-byte pointer walk, and 'v' or 'V' the byte order. The walk follows
// the blocks to "ENDB" and stops right after that block's header.
TEST(CadBlend, TheBlockChainIsFollowedToItsEndBlock)
{
    struct Case {
        char pointer;
        char order;
        block_check_t check;
        uint64_t header;
    } cases[] = {
        {'_', 'v', block_check_blend_4le, 20},
        {'-', 'v', block_check_blend_8le, 24},
        {'_', 'V', block_check_blend_4be, 20},
        {'-', 'V', block_check_blend_8be, 24},
    };
    for (const Case &c : cases) {
        const bytes_t file = blend_file(c.pointer, c.order, {100, 5000, 30, 9000, 0, 600});
        for (uint32_t bs : {512u, 4096u}) {
            SCOPED_TRACE(std::string(1, c.pointer) + c.order + " @" + std::to_string(bs));
            Record rec(bs);
            Record none;
            ASSERT_EQ(1, check(header_check_blend, file, none.f, rec.f));
            EXPECT_STREQ("blend", rec->extension);
            EXPECT_EQ(c.check, rec->block_check);
            EXPECT_EQ(final_check_expected_size, rec->final_check);
            EXPECT_EQ(DC_STOP, feed(file, rec.f, bs));
            // The file ends right after the end block's header.
            EXPECT_EQ(file.size(), rec->expected_size);
            // The end block's header is 20 bytes with 4-byte pointers and 24 with 8-byte ones, so
            // the distance from "ENDB" to the file's end must equal c.header.
            EXPECT_EQ(c.header, file.size() - find(file, {'E', 'N', 'D', 'B'}));
        }
    }
    // Too small a block for a block header: no block check.
    Record small(16);
    Record none;
    ASSERT_EQ(1, check(header_check_blend, blend_file('-', 'v', {10}), none.f, small.f));
    EXPECT_EQ(nullptr, small->block_check);
    EXPECT_EQ(0u, small->expected_size);
    Record rec;
    // 'x' is neither '_' nor '-', so the pointer size is unknown and the head is refused.
    EXPECT_EQ(0, check(header_check_blend, head("BLENDERxv279"), none.f, rec.f));
}

// The cursor (100) lies behind what has been written (4096), so this window starts past it. Even
// with "ENDB" at the window's start, each walk keeps the cursor and continues.
TEST(CadBlend, ACursorTheWindowHasPassedIsNotFollowed)
{
    for (block_check_t bc : {block_check_blend_4le, block_check_blend_8le, block_check_blend_4be, block_check_blend_8be}) {
        Record rec(512);
        rec->expected_size = 100;
        rec->size = 4096;
        bytes_t window(1024, 0);
        put(window, 0, "ENDB");
        EXPECT_EQ(DC_CONTINUE, bc(window.data(), 1024, rec.f));
        EXPECT_EQ(100u, rec->expected_size);
    }
}

// The "EOFX" layer names and the "EOF marks the end" text are decoys that must not end the
// drawing. Only the last "  0" / "EOF" pair does, followed by tail.
bytes_t dxf_text(const std::string &eol, size_t lines, const std::string &tail)
{
    std::string s = "  0" + eol + "SECTION" + eol + "  2" + eol + "ENTITIES" + eol;
    for (size_t i = 0; i < lines; i++)
        s += "  0" + eol + "LINE" + eol + "  8" + eol + "EOFX" + eol + " 10" + eol + std::to_string(i) + eol;
    s += "  0" + eol + "TEXT" + eol + "  1" + eol + "EOF marks the end" + eol;
    s += "  0" + eol + "ENDSEC" + eol + "  0" + eol + "EOF" + tail;
    return bytes_t(s.begin(), s.end());
}

TEST(CadDxf, TheDrawingEndsWithItsEofLine)
{
    struct Case {
        const char *name;
        std::string eol;
        std::string tail;
        size_t lines;
    } cases[] = {
        {"LF", "\n", "\n", 80},
        {"CR LF", "\r\n", "\r\n", 80},
        {"no line end, slack after", "\n", std::string(1, '\0'), 80},
        // "EOF" at 1533..1535 crosses from one 512-byte block into the next.
        {"straddling", "\n", "\n", 72},
    };
    for (const Case &c : cases) {
        bytes_t file = dxf_text(c.eol, c.lines, c.tail);
        // The NUL tail is dropped, so the file ends right after "EOF" with no line end.
        if (c.tail[0] == '\0')
            file.pop_back();
        for (uint32_t bs : {512u, 4096u}) {
            SCOPED_TRACE(std::string(c.name) + " @" + std::to_string(bs));
            Record rec(bs);
            Record none;
            ASSERT_EQ(1, check(header_check_dxf, file, none.f, rec.f));
            EXPECT_EQ(block_check_dxf, rec->block_check);
            EXPECT_EQ(final_check_dxf, rec->final_check);
            EXPECT_EQ(DC_STOP, feed(file, rec.f, bs));
            EXPECT_EQ(file.size(), rec->expected_size);
        }
        bytes_t written = file;
        written.resize(file.size() + 3000, 'E');
        // A second "EOF" line in the extra bytes checks that the final check keeps the first end
        // line, not a later one.
        put(written, file.size() + 10, "\nEOF\n");
        EXPECT_EQ(file.size(), written_final_size(final_check_dxf, written, 0)) << c.name;
        EXPECT_EQ(file.size(), written_final_size(final_check_dxf, file, 0)) << c.name;
    }
}

TEST(CadDxf, AWindowWithoutTheEndLineGoesOn)
{
    const bytes_t file = dxf_text("\n", 200, "\n");
    Record rec(512);
    Record none;
    ASSERT_EQ(1, check(header_check_dxf, file, none.f, rec.f));
    bytes_t cut(file.begin(), file.begin() + 2048);
    EXPECT_EQ(DC_CONTINUE, feed(cut, rec.f, 512, 0));
    // 2048 bytes with no end line: the walk continues with the cursor at the window's end.
    EXPECT_EQ(2048u, rec->expected_size); // S + B of the last window
    // A written copy without an end line has no length.
    EXPECT_EQ(0u, written_final_size(final_check_dxf, cut, 0));
}

// The end is the last footer line seen: the file goes on to the next header, and a
// footer's text inside it (twice or three times) doesn't cut it.
TEST(CadUgc, TheFileEndsAfterItsLastFooterLine)
{
    // Every combination of line end, one to three footers, 10, 300 or 301 lines and block size
    // must leave the cursor at the file's end. The walk continues instead of stopping, and the
    // written copy with 900 extra bytes is cut back to the file's size.
    for (const std::string eol : {"\n", "\r\n"}) {
        for (size_t footers : {size_t{1}, size_t{2}, size_t{3}}) {
            for (size_t lines : {size_t{10}, size_t{300}, size_t{301}}) {
                const bytes_t file = ugc_text("#UGC:2 DRAWING", eol, lines, footers);
                for (uint32_t bs : {512u, 4096u}) {
                    SCOPED_TRACE(std::to_string(eol.size()) + " " + std::to_string(footers) + " " +
                                 std::to_string(lines) + " @" + std::to_string(bs));
                    Record rec(bs);
                    Record none;
                    ASSERT_EQ(1, check(header_check_drw, file, none.f, rec.f));
                    EXPECT_EQ(DC_CONTINUE, feed(file, rec.f, bs));
                    EXPECT_EQ(file.size(), rec->expected_size);
                }
                bytes_t written = file;
                written.resize(file.size() + 900, 'z');
                EXPECT_EQ(file.size(), written_final_size(final_check_proe, written, 0));
            }
        }
    }
    // The footer at the written copy's very end, without its line end.
    bytes_t bare = ugc_text("#UGC:2 PART", "\n", 5);
    // Drops the final line end. The footer still counts, so the copy keeps its whole size.
    bare.pop_back();
    EXPECT_EQ(bare.size(), written_final_size(final_check_proe, bare, 0));
    // Taking 11 more bytes off leaves a copy the final check gives size 0.
    bare.resize(bare.size() - 11);
    EXPECT_EQ(0u, written_final_size(final_check_proe, bare, 0));
}

} // namespace

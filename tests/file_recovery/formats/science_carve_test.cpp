// Scientific, medical and CAD files, real ones made by real programs and hand-built
// ones, carved out of filler as the carving pass does, at block sizes 512 and 4096,
// through the engine's header search and every enabled module (the text module's
// "solid " row included): those whose end is known exported to their exact bytes,
// the others a prefix of what runs to the next file.
#include "file_recovery/formats/cad.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/science.h"
#include "science_bytes.h"
#include "support/fixtures.h"
#include "support/format_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fmttest;

namespace {

// Each sample is the named fixture with ".gz" appended, from the science set.
bytes_t science(const std::string &name)
{
    return fixture_file("science", name + ".gz");
}

// Bytes of a body that no signature starts in.
bytes_t body(const std::string &head, size_t size, size_t at = 0)
{
    bytes_t b(size);
    for (size_t i = 0; i < size; i++)
        b[i] = static_cast<uint8_t>((i * 131 + (i >> 7)) % 251 + 1);
    put(b, at, head);
    return b;
}

struct sample_t {
    std::string name;
    bytes_t data;
    const char *extension;
    const format_desc_t *format;
    uint64_t time = 0;
    // time stays 0 for samples built without a date.
    bool footer = false; // ends at its last footer: grows to the next header
};

std::vector<sample_t> ending_samples()
{
    std::vector<sample_t> s;
    s.push_back({"im.fits", science("im.fits"), "fits", &format_fits});
    s.push_back({"astropy.fits", science("astropy.fits"), "fits", &format_fits, utc(2021, 6, 15, 10, 20, 30)});
    s.push_back({"long-header.fits", science("long-header.fits"), "fits", &format_fits});
    s.push_back({"model.stl", science("model.stl"), "stl", &format_stl});
    s.push_back({"drawing.dxf", science("drawing.dxf"), "dxf", &format_dxf});
    s.push_back({"drawing-crlf.dxf", science("drawing-crlf.dxf"), "dxf", &format_dxf});
    {
        bytes_t fits;
        // The third unit has 5 keyword cards, 60 filler cards and END: 66 cards of 80 bytes is
        // 5280, padded to two records (5760). Its 30 × 40 values of 8 bytes make 9600 data bytes,
        // padded to four records (11520).
        for (const bytes_t &u : {fits_unit(fits_primary_cards(8, {2880}), 2880),
                                 fits_unit(fits_extension_cards(8, {2880}), 2880),
                                 fits_unit(fits_extension_cards(-64, {30, 40}), 9600, 60)})
            fits.insert(fits.end(), u.begin(), u.end());
        s.push_back({"multi-extension fits", fits, "fits", &format_fits});
    }
    s.push_back({"blend 4le", blend_file('_', 'v', {100, 5000, 30, 9000}), "blend", &format_blend});
    s.push_back({"blend 8le", blend_file('-', 'v', {100, 5000, 30, 9000}), "blend", &format_blend});
    s.push_back({"blend 4be", blend_file('_', 'V', {700, 50, 3000}), "blend", &format_blend});
    s.push_back({"blend 8be", blend_file('-', 'V', {700, 50, 3000}), "blend", &format_blend});
    s.push_back({"fcs", fcs_file({58, 300, 301, 6000, 0, 0}, "/$TOT/100/$PAR/3/", 6009), "fcs", &format_fcs});
    // Here the header's data fields are zero; the text's $ENDDATA of 7000 stands in their place,
    // and the file is 7009 bytes.
    s.push_back({"fcs $ENDDATA", fcs_file({58, 300, 0, 0, 0, 0}, "/$ENDDATA/7000/$TOT/9/", 7009), "fcs",
                 &format_fcs});
    {
        bytes_t sp3 = body(std::string("\x03\x02\0\0\0\0\0\0", 8), 12000);
        // The year 2015 at 8 and the bytes 3 to 7 at 10 are what the expected date utc(2015, 3, 4,
        // 5, 6, 7) is matched against.
        put_le16(sp3, 8, 2015);
        put(sp3, 10, {3, 4, 5, 6, 7});
        // 31 × 20 = 620 bytes from 700 are zeroed before two values are written at its start.
        for (size_t i = 700; i < 700 + 31 * 20; i++)
            sp3[i] = 0;
        put_le32(sp3, 700, 4000);
        put_le32(sp3, 704, 8001);
        s.push_back({"sp3", sp3, "sp3", &format_sp3, utc(2015, 3, 4, 5, 6, 7)});
    }
    {
        // The body is 4100 + 30 × 20 × 3 × 2 = 7700 bytes, the product of the three counts written
        // below times 2.
        bytes_t spe = body("", 4100 + 30 * 20 * 3 * 2);
        put(spe, 2996, {0x67, 0x45, 0x23, 0x01});
        put_le16(spe, 4098, 0x5555);
        put_le16(spe, 42, 30);
        put_le16(spe, 656, 20);
        put_le32(spe, 1446, 3);
        put_le16(spe, 108, 3);
        s.push_back({"spe", spe, "spe", &format_spe});
    }
    s.push_back({"gct", body("JLGEN2XFI", 2416), "gct", &format_gct});
    {
        bytes_t lxo = body("FORM", 7008);
        put_be32(lxo, 4, 7000);
        put(lxo, 8, "LXOBVRSN");
        s.push_back({"lxo", lxo, "lxo", &format_lxo});
        // The lxo buffer was copied into the first sample by push_back. Overwriting bytes 8 to 11
        // leaves "VRSN" at 12 and gives a second sample through the same format.
        put(lxo, 8, "LWO2");
        s.push_back({"lwo", lxo, "lwo", &format_lxo});
    }
    {
        bytes_t mb = body("FOR4", 5008);
        put_be32(mb, 4, 5000);
        put(mb, 8, "MayaFOR4");
        s.push_back({"mb", mb, "mb", &format_mb});
    }
    {
        bytes_t idx;
        for (int k = 0; k < 100; k++) {
            bytes_t r = body("RT60", 48);
            // The result is 100 records of 48 bytes, 4800 bytes, each starting "RT60"; the write
            // at 24 adds one more mid-record.
            put(idx, idx.size(), r);
        }
        put(idx, 24, "RT60");
        s.push_back({"idx", idx, "idx", &format_idx});
    }
    {
        bytes_t pzf = body("PCFFGRA4", 5000);
        // 17 bytes follow the 5000-byte body, and the sample is marked as ending at a footer.
        put(pzf, 5000, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                        0x01, 0x40});
        s.push_back({"pzf", pzf, "pzf", &format_pzf, 0, true});
    }
    const struct {
        const char *head;
        const char *extension;
        const format_desc_t *format;
    } ugc[] = {
        {"#UGC:2 ASSEMBLY", "asm", &format_asm},      {"#UGC:2 DRAWING", "drw", &format_drw},
        {"#UGC:2 DWGFORM", "frm", &format_frm},       {"#UGC:2 PART", "prt", &format_prt},
        {"#UGC:2 MFG_TOOL_PATH", "tph", &format_tph}, {"#UGC:2 MFG_ASSEM", "mfg", &format_mfg},
    };
    // Each of the six heads is tried with LF and with CR LF line ends, all marked as ending at a
    // footer.
    for (const auto &u : ugc) {
        s.push_back({std::string(u.extension) + " LF", ugc_text(u.head, "\n"), u.extension, u.format, 0, true});
        s.push_back({std::string(u.extension) + " CR LF", ugc_text(u.head, "\r\n"), u.extension, u.format, 0, true});
    }
    // The footer's text twice: the file ends at the second; nothing after the first is
    // a file of its own.
    s.push_back({"prt two footers", ugc_text("#UGC:2 PART", "\n", 300, 2), "prt", &format_prt, 0, true});
    return s;
}

TEST(ScienceCarve, FilesWithAKnownEndAreExportedToTheirExactBytes)
{
    // utc_zone lives through the whole loop, so every dated sample is checked while it exists.
    UtcZone utc_zone;
    for (const sample_t &c : ending_samples())
        expect_carved_exactly(c.name, c.data,
                              carve_expect_t(c.extension, c.format).dated(c.time).open_at_end(c.footer));
}

std::vector<sample_t> open_ended_samples()
{
    std::vector<sample_t> s;
    s.push_back({"raster.hdf", science("raster.hdf"), "hdf", &format_hdf});
    s.push_back({"image.dcm", science("image.dcm"), "dcm", &format_dcm});
    s.push_back({"data.mat", science("data.mat"), "mat", &format_mat});
    // With no axes and no data, 3 cards + 100 filler + END = 104 cards, 8320 bytes, pad to three
    // records, 8640 bytes.
    s.push_back({"fits without data", fits_unit(fits_primary_cards(8, {}), 0, 100), "fits", &format_fits});
    {
        bytes_t ddf = body(std::string("DDF\x05", 4), 3000);
        put_le32(ddf, 16, 96);
        put_le32(ddf, 24, 1024);
        put(ddf, 63, "2018-07-08_091011");
        s.push_back({"ddf", ddf, "ddf", &format_ddf, utc(2018, 7, 8, 9, 10, 11)});
    }
    s.push_back({"dbn", body("File created on 2019-01-01\r\n[HEADER]\r\n", 3000), "dbn", &format_dbn});
    s.push_back({"fwd", body("FRWD0120", 3000), "fwd", &format_fwd});
    s.push_back({"catdrawing", body(std::string("V5_CFV2\0\0", 9), 3000), "catdrawing", &format_catdrawing});
    s.push_back({"skd", body("AutoSketch drawing database\r\n", 3000), "skd", &format_skd});
    s.push_back({"skp",
                 body(std::string("\xff\xfe\xff\x0eS\0k\0e\0t\0c\0h\0U\0p\0 \0M\0o\0d\0e\0l\0", 32), 3000), "skp",
                 &format_skp});
    s.push_back({"mp", body(std::string("FOR4\0\0\0\x10MPLEFOR4", 16), 3000), "mp", &format_mb});
    s.push_back({"dwg", body(std::string("AC1015\0\0\0\0\0", 11), 3000), "dwg", &format_dwg});
    s.push_back({"mcd", body(std::string("\0\0", 2), 3000), "mcd", &format_mcd});
    // The write goes to the copy stored in the vector, after the two leading zero bytes of the
    // body.
    put(s.back().data, 14, "VectorWorks");
    s.push_back({"plt", body("", 3000), "plt", &format_plt});
    put(s.back().data, 2, "Gerber Scientific Products GRAPHIX ADVANTAGE");
    s.push_back({"amd", body("Licom-APS File V1.20", 3000), "amd", &format_amd});
    s.push_back({"atd", body("Licom-APS File V1.19", 3000), "atd", &format_amd});
    s.push_back({"amt", body("Licom-APS Tool File V1.20", 3000), "amt", &format_amd});
    s.push_back({"att", body("Licom-APS Tool File V1.08", 3000), "att", &format_amd});
    s.push_back({"mk5", body("\x36\xff\xff\xff", 3000), "mk5", &format_mk5});
    put_le32(s.back().data, 28, 0x461C4000);
    s.push_back({"3dm", body("3D Geometry File Format        5", 3000), "3dm", &format_3dm});
    s.push_back({"binvox", body("#binvox 1\ndim 8 8 8\n", 3000), "binvox", &format_binvox});
    {
        bytes_t z2d = body("", 3000);
        // The pairs are written after the body is built, so they replace its filler at 40, 48, 56,
        // 64 and 72.
        for (size_t off : {40, 48})
            put(z2d, off, {0xC3, 0x40});
        for (size_t off : {56, 64})
            put(z2d, off, {0xBF, 0x40});
        put(z2d, 72, {0xB7, 0x40});
        s.push_back({"z2d", z2d, "z2d", &format_z2d});
    }
    s.push_back({"cdd", body("", 3000), "cdd", &format_cdt});
    put(s.back().data, 0, {0xEF});
    put(s.back().data, 12, "CONCEPT");
    s.push_back({"freeway", body("", 3000), "freeway", &format_freeway});
    put(s.back().data, 16, "\x13" "Freeway 5 Pro 5.0.2");
    s.push_back({"pds", body(std::string("\x0c\x00\x08\x00\0\0\0\0\0\0\0\0\0\x02\x00\x00\x04[HEADER]", 25), 3000),
                 "pds", &format_pds});
    return s;
}

TEST(ScienceCarve, FilesWithoutAnEndGrowToTheNextFile)
{
    UtcZone utc_zone;
    for (const sample_t &c : open_ended_samples())
        expect_runs_to_next_file(c.name, c.data, carve_expect_t(c.extension, c.format).dated(c.time));
}

TEST(ScienceCarve, WrittenCopiesAreCutByTheirFinalChecks)
{
    // The HDF4 file the library wrote, with what followed it on the disk.
    const bytes_t hdf = science("raster.hdf");
    bytes_t written = hdf;
    // 5000 bytes of 0x61 stand after the file in the copy; the final check must cut it back to the
    // file's own size.
    written.resize(hdf.size() + 5000, 0x61);
    Record rec;
    Record none;
    ASSERT_EQ(1, check(header_check_hdf, hdf, none.f, rec.f));
    EXPECT_EQ(hdf.size(), written_final_size(rec->final_check, written, 0));
    for (const char *name : {"drawing.dxf", "drawing-crlf.dxf"}) {
        const bytes_t dxf = science(name);
        bytes_t copy = dxf;
        // 4096 spaces are appended, so the final check must find the drawing's end rather than
        // stop at the first non-space byte.
        copy.resize(dxf.size() + 4096, ' ');
        Record r;
        ASSERT_EQ(1, check(header_check_dxf, dxf, none.f, r.f));
        EXPECT_EQ(dxf.size(), written_final_size(r->final_check, copy, 0)) << name;
    }
}

} // namespace

// Real pictures and graphics resources carved out of filler as the carving pass does,
// at block sizes 512 and 4096, through the engine's header search and every module at
// its default (Nikon dsc switched on); then the same files through the carving pass
// itself.
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_table.h"
#include "pass_placed.h"
#include "pictures_test_util.h"
#include "support/format_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fmttest;

namespace {

struct exact_t {
    const char *file;
    const char *extension;
    const format_desc_t *format;
    uint64_t time = 0; // UTC
};

// Files whose structure or header tells where they end.
const exact_t exact_files[] = {
    {"png-rgb.png", "png", &format_png},
    {"png-palette.png", "png", &format_png},
    {"png-adam7.png", "png", &format_png},
    {"mng-3frames.mng", "mng", &format_png},
    {"jng.jng", "jng", &format_png},
    {"gif87a.gif", "gif", &format_gif},
    {"gif89a-anim.gif", "gif", &format_gif},
    {"gif89a-local.gif", "gif", &format_gif},
    {"bmp3-1bit.bmp", "bmp", &format_bmp},
    {"bmp3-8bit.bmp", "bmp", &format_bmp},
    {"bmp3-24bit.bmp", "bmp", &format_bmp},
    {"bmp-32bit.bmp", "bmp", &format_bmp},
    {"psd-raw.psd", "psd", &format_psd},
    {"psd-rle.psd", "psd", &format_psd},
    {"psd-layers.psd", "psd", &format_psd},
    {"psb.psb", "psb", &format_psb},
    {"ico-32.ico", "ico", &format_ico},
    {"wmf-inkscape.wmf", "wmf", &format_wmf},
    {"emf-inkscape.emf", "emf", &format_emf},
    {"emf-bitmap.emf.gz", "emf", &format_emf},
    {"dpx-le.dpx", "dpx", &format_dpx},
    {"dpx-be.dpx", "dpx", &format_dpx},
    {"dpx-le-dated.dpx", "dpx", &format_dpx, utc(2021, 6, 15, 10, 20, 30)},
    {"djvu-c44.djv", "djv", &format_djv},
    {"djvu-cjb2.djv", "djv", &format_djv},
    {"icc-sRGB.icc", "icc", &format_icc},
    {"icc-Gray.icc", "icc", &format_icc},
    {"icc-compatibleWithAdobeRGB1998.icc", "icc", &format_icc},
    {"icc-CineonLog_M.icc", "icc", &format_icc},
    {"raf.raf", "raf", &format_raf},
    {"mrw.mrw", "mrw", &format_mrw},
    {"crw.crw", "crw", &format_crw},
    {"freehand5.fh5", "fh5", &format_fh5},
    {"psp.pspimage", "psp", &format_psp},
    {"opencanvas.oci", "oci", &format_oci},
    // PCX: its runs to the length the header gives. Raw Netpbm: the size in the header.
    {"pcx.pcx", "pcx", &format_pcx},
    {"pnm-p4.pbm", "pbm", &format_pnm},
    {"pnm-p5.pgm", "pgm", &format_pnm},
    {"pnm-p6.ppm", "ppm", &format_pnm},
};

// Files with no end in their format: they run to the next file found.
const exact_t whole_block_files[] = {
    {"pict.pct", "pct", &format_pct},
    {"pnm-p1.pbm.gz", "pbm", &format_pnm},
    {"pnm-p2.pgm.gz", "pgm", &format_pnm},
    {"pnm-p3.ppm.gz", "ppm", &format_pnm},
    {"jpegxr.wdp", "wdp", &format_wdp},
    {"x3f.x3f", "x3f", &format_x3f},
    {"contax.raw", "raw", &format_raw},
    {"nikon.dsc", "dsc", &format_dsc},
    {"canon.ctg", "ctg", &format_ctg},
    {"style.asl", "asl", &format_asl},
    {"book.acb", "acb", &format_acb},
    {"preset.tpl", "tpl", &format_tpl},
    {"freehand10.fh10", "fh10", &format_fh10},
    {"opencanvas.wpb", "wpb", &format_wpb},
    {"thumb.xv", "xv", &format_xv},
    {"casio.cam", "cam", &format_cam},
    {"rollei.rdc", "rdc", &format_rdc},
    {"quicktake.qkt", "qkt", &format_qkt},
    {"mikron.sit", "sit", &format_sit_mikron},
    {"zoombrowser.info", "info", &format_info},
    {"duotone.ado", "ado", &format_ado},
    {"brushes.abr", "abr", &format_abr},
    {"shapes.csh", "csh", &format_csh},
    {"gimp.xcf", "xcf", &format_xcf},
};

TEST(PictureCarve, FilesEndingThemselvesAreCarvedToTheirExactLength)
{
    UtcZone utc_zone;
    const std::vector<format_enable_t> enable = defaults_and(&format_dsc); // off by default
    for (const exact_t &c : exact_files) {
        const bytes_t data = picture(c.file);
        carve_in_each_layout(c.file, data, {}, enable.data(), [&](const auto &r, uint32_t bs, const auto &layout) {
            ASSERT_TRUE(r.accepted);
            EXPECT_EQ(1u, r.all.size());
            EXPECT_EQ(uint64_t{layout.lead_blocks} * bs, r.file.start);
            EXPECT_EQ(c.extension, r.file.extension);
            EXPECT_EQ(c.format, r.file.descriptor);
            EXPECT_EQ(c.time, r.file.time);
            // A Canon raw's end is the last footer seen: it keeps looking until the
            // next file or the end of the data.
            EXPECT_EQ(c.format == &format_crw, r.file.open);
            // What the export writes: the file's bytes, no more, no fewer.
            EXPECT_EQ(data.size(), r.file.length);
            EXPECT_GE(r.file.size, data.size());
        });
    }
}

TEST(PictureCarve, FilesWithoutAnEndRunToTheNextFile)
{
    const std::vector<format_enable_t> enable = defaults_and(&format_dsc); // off by default
    const bytes_t next = media("jpeg-baseline.jpg");
    for (const exact_t &c : whole_block_files) {
        const bytes_t data = picture(c.file);
        filler_layout_t base;
        base.after = next;
        carve_in_each_layout(c.file, data, base, enable.data(), [&](const auto &r, uint32_t bs, const auto &layout) {
            ASSERT_TRUE(r.accepted);
            EXPECT_EQ(c.extension, r.file.extension);
            EXPECT_EQ(c.format, r.file.descriptor);
            EXPECT_EQ(0u, r.file.expected_size);
            // Its blocks and the filler's, up to the picture after it, or fewer
            // when the format's maximum size comes first.
            uint64_t length = ((data.size() + bs - 1) / bs + layout.tail_blocks) * bs;
            const uint64_t max_blocks = (c.format->max_size + bs - 1) / bs * bs;
            const bool cut = length > max_blocks;
            if (cut)
                length = max_blocks;
            EXPECT_EQ(length, r.file.length);
            EXPECT_GE(r.file.length, data.size());
            ASSERT_EQ(2u, r.all.size());
            EXPECT_EQ("jpg", r.all[1].extension);
            if (!cut) {
                EXPECT_EQ(r.file.start + r.file.length, r.all[1].start);
            }
        });
    }
}

TEST(PictureCarve, ThroughTheCarvingPass)
{
    std::vector<placed_file_t> placed;
    for (const exact_t &c : exact_files)
        placed.push_back({c.file, c.extension, true, picture(c.file)});
    for (const exact_t &c : whole_block_files)
        if (c.format->max_size > 65536) // not the small catalog: it stops at its maximum
            placed.push_back({c.file, c.extension, false, picture(c.file)});
    // Nikon's dsc is off by default.
    expect_pass_finds(placed, PASS_EVERY_FORMAT);
}

} // namespace

// Scientific, medical and CAD files carved by the carving pass itself with the real
// format table: FITS, DICOM, DXF, Blender and STL files laid one after the other on a
// disk in memory.
#include "pass_placed.h"
#include "science_bytes.h"

#include <gtest/gtest.h>

using namespace fmttest;

namespace {

TEST(SciencePass, EachFileAtItsStartAndExactWhereItsFormatEndsIt)
{
    std::vector<placed_file_t> placed = {
        {"astropy.fits", "fits", true},  {"long-header.fits", "fits", true}, {"im.fits", "fits", true},
        {"image.dcm", "dcm", false},     {"drawing.dxf", "dxf", true},       {"drawing-crlf.dxf", "dxf", true},
        {"model.stl", "stl", true},      {"blend 8le", "blend", true},       {"blend 4be", "blend", true},
        {"data.mat", "mat", false},
    };
    for (placed_file_t &p : placed)
        p.data = p.name == "blend 8le"   ? blend_file('-', 'v', {300, 7000, 20, 12000})
                 : p.name == "blend 4be" ? blend_file('_', 'V', {5000, 40})
                                         : fixture_file("science", p.name + ".gz");
    expect_pass_finds(placed);
}

} // namespace

// The JPEG module: the header check and its refusals inside files in progress, the
// Huffman-table test, both stages of the block check, the Multi-Picture index and the
// final checks of written files.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/jpg.h"
#include "file_recovery/formats/riff.h"
#include "jpeg_bytes.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

TEST(JpegHeader, RealPicturesAreAcceptedUpToTheStartOfScan)
{
    UtcZone utc_zone;
    struct Case {
        const char *file;
        uint64_t time;
    } cases[] = {
        {"jpeg-baseline.jpg", 0},
        {"jpeg-restart.jpg", 0},
        {"jpeg-exif.jpg", utc(2021, 6, 15, 10, 20, 30)},
        // The XMP segment after the EXIF one holds no date and replaces the time.
        {"jpeg-exif-xmp.jpg", 0},
        // Every kind of frame reaches its first start of scan: progressive (cjpeg,
        // jpegtran, ImageMagick, with restart markers) and arithmetic-coded ones.
        {"jpeg-progressive.jpg", 0},
        {"jpeg-jpegtran-progressive.jpg", 0},
        {"jpeg-interlace-plane.jpg", 0},
        {"jpeg-progressive-restart.jpg", 0},
        {"jpeg-arithmetic.jpg", 0},
        {"jpeg-arithmetic-progressive.jpg", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const bytes_t jpeg = media(c.file);
        for (uint32_t bs : {512u, 4096u}) {
            Record none, out(bs);
            ASSERT_EQ(1, check(header_check_jpg, jpeg, none.f, out.f));
            EXPECT_STREQ("jpg", out->extension);
            EXPECT_EQ(find(jpeg, {0xFF, 0xDA}), out->min_size);
            EXPECT_EQ(0u, out->expected_size);
            EXPECT_EQ(c.time, out->time);
            EXPECT_EQ(block_check_jpg, out->block_check);
            EXPECT_EQ(final_check_jpg, out->final_check);
            EXPECT_EQ(bs, out->blocksize);
        }
    }
}

TEST(JpegHeader, WhereTheHeaderWalkEnds)
{
    bytes_t comment(700, 'c');
    bytes_t beyond = {0xFF, 0xD8};
    append(beyond, jpeg_segment(0xFE, comment));
    append(beyond, jpeg_segment(0xC2, {8, 0, 16, 0, 16, 1, 1, 0x11, 0}));
    bytes_t bad_dht = {0xFF, 0xD8};
    append(bad_dht, jpeg_dht(0x24));
    append(bad_dht, jpeg_sos());
    // A lossless frame (16-bit samples) with its table: the walk steps over the frame.
    bytes_t lossless = {0xFF, 0xD8};
    append(lossless, jpeg_segment(0xC3, {16, 0, 64, 0, 64, 1, 1, 0x11, 0}));
    append(lossless, jpeg_dht());
    append(lossless, jpeg_sos());
    struct Case {
        const char *what;
        bytes_t head;
        uint32_t blocksize;
        int accepted;
    } cases[] = {
        {"progressive frame in the first block", media("jpeg-progressive.jpg"), 512, 1},
        {"progressive frame in the first block", media("jpeg-progressive.jpg"), 4096, 1},
        {"lossless frame", lossless, 512, 1},
        // Beyond both 512 and the block size nothing more is asked of the header.
        {"walk ends past 512 bytes", beyond, 512, 1},
        {"walk ends inside the 4096-byte block", beyond, 4096, 0},
        {"unsound Huffman table", bad_dht, 512, 0},
        {"starts with DQT, nothing in progress", jpeg_file({}, 64, 64), 512, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + " @" + std::to_string(c.blocksize));
        Record none, out(c.blocksize);
        EXPECT_EQ(c.accepted, check(header_check_jpg, c.head, none.f, out.f));
    }
}

// A minimal picture whose header starts with the given segment.
bytes_t picture(const bytes_t &first, uint16_t w = 64, uint16_t h = 64)
{
    return jpeg_file({first}, w, h);
}

TEST(JpegHeader, RefusalsInsideFilesInProgress)
{
    static const char xmp[] = "http://ns.adobe.com/xap/1.0/";
    const bytes_t jfif = jpeg_app0_jfif();
    const bytes_t exif = jpeg_segment(0xE1, {'E', 'x', 'i', 'f', 0, 0});
    const bytes_t xmp_app1 = jpeg_segment(0xE1, bytes_t(xmp, xmp + sizeof(xmp)));
    const bytes_t app12 = jpeg_segment(0xEC, {'D', 'u', 'c', 'k', 'y'});
    const bytes_t avi1 = jpeg_segment(0xE0, {'A', 'V', 'I', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const bytes_t printable_comment = jpeg_segment(0xFE, {'h', 'i', '!'});
    const bytes_t binary_comment = jpeg_segment(0xFE, {0x01, 0x02, 0x03});
    const bytes_t no_jf = jpeg_segment(0xE0, {'X', 'Y', 'Z', 0, 0});
    // QuickTime's motion-JPEG frames: JFIF 1.01, no density.
    bytes_t mov_frame = picture(jpeg_segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}));
    bytes_t jfif_dpi = picture(jpeg_segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 1, 0, 72, 0, 72, 0, 0}));

    struct Case {
        const char *what;
        const format_desc_t *format;
        uint64_t size;
        const char *name;
        block_check_t block_check;
        final_check_t final_check;
        bytes_t head;
        int accepted;
    } cases[] = {
        {"inside a page layout", &format_indd, 100000, "", nullptr, nullptr, picture(jfif), 0},
        {"inside an album document", &format_doc, 100000, "0001234.albm", nullptr, nullptr, picture(jfif), 0},
        {"inside another document", &format_doc, 100000, "0001234.doc", nullptr, nullptr, picture(jfif), 1},
        {"APP12 early in a JPEG", &format_jpg, 1024, "", block_check_jpg, final_check_jpg, picture(app12), 0},
        {"APP12 later in a JPEG", &format_jpg, 1536, "", block_check_jpg, final_check_jpg, picture(app12), 1},
        {"160x120 thumbnail", &format_jpg, 4096, "", block_check_jpg, final_check_jpg, picture(jfif, 160, 120), 0},
        {"200x200 picture", &format_jpg, 4096, "", block_check_jpg, final_check_jpg, picture(jfif, 200, 200), 1},
        {"160x120 past 4096 bytes", &format_jpg, 4608, "", block_check_jpg, final_check_jpg, picture(jfif, 160, 120),
         1},
        {"XMP APP1 in a JPEG", &format_jpg, 100000, "", block_check_jpg, final_check_jpg, picture(xmp_app1), 0},
        {"multi-picture JPEG", &format_jpg, 100000, "", block_check_expected_size, final_check_jpg2, picture(exif),
         0},
        {"EXIF picture after a JPEG", &format_jpg, 100000, "", block_check_jpg2, final_check_jpg, picture(exif), 1},
        {"AVI1 frame in a RIFF", &format_riff, 100000, "", block_check_riff, final_check_riff, picture(avi1), 0},
        {"JFIF in an AVI of frames", &format_riff, 100000, "", block_check_avi, final_check_truncate_expected,
         picture(jfif), 0},
        {"JFIF in an AVI", &format_riff, 100000, "", block_check_riff, final_check_riff, picture(jfif), 1},
        {"QuickTime frame", &format_mov, 100000, "", nullptr, nullptr, mov_frame, 0},
        {"JFIF with density in QuickTime", &format_mov, 100000, "", nullptr, nullptr, jfif_dpi, 1},
        {"starts with DQT in a TIFF", &format_tif, 100000, "", nullptr, nullptr, jpeg_file({}, 64, 64), 0},
        {"starts with DHT in a TIFF", &format_tif, 100000, "", nullptr, nullptr, picture(jpeg_dht()), 0},
        {"APP0 without JF", &format_tif, 100000, "", nullptr, nullptr, picture(no_jf), 0},
        {"APP1 without Exif", &format_tif, 100000, "", nullptr, nullptr, picture(xmp_app1), 0},
        {"printable comment", &format_tif, 100000, "", nullptr, nullptr, picture(printable_comment), 1},
        {"binary comment", &format_tif, 100000, "", nullptr, nullptr, picture(binary_comment), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record in_progress, out;
        in_progress.of(c.format);
        in_progress->size = c.size;
        in_progress->expected_size = 7;
        snprintf(in_progress->name, sizeof(in_progress->name), "%s", c.name);
        in_progress->block_check = c.block_check;
        in_progress->final_check = c.final_check;
        testsupport::LogCapture log;
        EXPECT_EQ(c.accepted, check(header_check_jpg, c.head, in_progress.f, out.f));
        // The early APP12 refusal is the one that is logged.
        const bool logged = log.text().find("jpg 7 1024\n") != std::string::npos;
        EXPECT_EQ(c.head == picture(app12) && c.size == 1024, logged);
    }
}

TEST(JpegHeader, HuffmanTableSoundness)
{
    const bytes_t sound = jpeg_dht();
    bytes_t overrun = sound;
    overrun[5 + 2] = 12; // codes of length 3: more symbols than the segment holds
    bytes_t too_many = sound;
    for (int k = 0; k < 16; k++)
        too_many[5 + k] = 16; // 256 codes
    bytes_t two_tables = sound;
    append(two_tables, bytes_t(two_tables.begin() + 4, two_tables.end()));
    two_tables[3] = static_cast<uint8_t>(two_tables.size() - 2);
    two_tables[4 + 29] = 0x11;
    struct Case {
        const char *what;
        bytes_t seg;
        uint64_t total;   // 0: the segment's own length
        uint64_t visible; // bytes of the buffer; 0: all
        int result;
    } cases[] = {
        {"sound", sound, 0, 0, 0},
        {"two tables in one segment", two_tables, 0, 0, 0},
        {"shorter than 18 bytes", sound, 17, 0, 2},
        {"class 2", jpeg_dht(0x20), 0, 0, 2},
        {"table 4", jpeg_dht(0x04), 0, 0, 2},
        {"more than 255 codes", too_many, 0, 0, 2},
        {"codes run past the segment", overrun, 0, 0, 2},
        {"counts cut by the buffer end", sound, 0, 12, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t total = c.total != 0 ? c.total : c.seg.size();
        const uint64_t visible = c.visible != 0 ? c.visible : c.seg.size();
        const bytes_t buf(c.seg.begin(), c.seg.begin() + static_cast<long>(visible));
        EXPECT_EQ(c.result, jpg_dht_valid(buf.data(), buf.size(), 0, total));
    }
}

// A picture carved through both block-check stages.
int carve_blocks(const bytes_t &jpeg, uint32_t bs, Record &rec)
{
    Record none;
    if (check(header_check_jpg, jpeg, none.f, rec.f) != 1)
        return -1;
    return feed(jpeg, rec.f, bs);
}

TEST(JpegBlockCheck, ScanDataEndsAtEndOfImageOrAtAForeignMarker)
{
    struct Case {
        const char *what;
        bytes_t insert;    // put into the scan data
        int result;
        bool ends_at_eoi;  // else at the inserted marker's second byte, recorded as error
    } cases[] = {
        {"stuffed bytes", {0xFF, 0x00, 0x12, 0xFF, 0x00}, DC_STOP, true},
        {"restart markers", {0xFF, 0xD0, 0x12, 0xFF, 0xD3, 0x34, 0xFF, 0xD7}, DC_STOP, true},
        {"a Huffman table inside the scan", {0xFF, 0xC4, 0x00}, DC_STOP, false},
        {"a second start of image", {0xFF, 0xD8}, DC_STOP, false},
    };
    for (const Case &c : cases) {
        for (uint32_t bs : {512u, 4096u}) {
            SCOPED_TRACE(std::string(c.what) + " @" + std::to_string(bs));
            bytes_t jpeg = jpeg_file({jpeg_app0_jfif()}, 64, 64, 9000);
            const size_t at = find(jpeg, {0xFF, 0xDA}) + 20 + 5000;
            jpeg.insert(jpeg.begin() + static_cast<long>(at), c.insert.begin(), c.insert.end());
            Record rec(bs);
            ASSERT_EQ(c.result, carve_blocks(jpeg, bs, rec));
            EXPECT_EQ(block_check_jpg2, rec->block_check);
            if (c.ends_at_eoi) {
                EXPECT_EQ(jpeg.size(), rec->expected_size);
                EXPECT_EQ(0u, rec->offset_error);
            } else {
                EXPECT_EQ(at + 1, rec->expected_size);
                EXPECT_EQ(at + 1, rec->offset_error);
            }
        }
    }
}

// A picture of several scans (any frame kind but baseline): its scan data hands back to
// the marker stage at the segments between scans, wherever they fall in the blocks, and
// the file ends at its end of image; any other marker in the scan data still ends it
// with an error, as in a baseline picture.
TEST(JpegBlockCheck, MultiScanPicturesAreFollowedToTheirEndOfImage)
{
    bytes_t app1 = jpeg_segment(0xE1, {'n', 'o', 't', ' ', 'E', 'x', 'i', 'f'});
    bytes_t several = jpeg_dqt();
    append(several, jpeg_segment(0xDD, {0, 4}));
    append(several, app1);
    append(several, jpeg_segment(0xFE, {'s', 'c', 'a', 'n', ' ', '2'}));
    append(several, jpeg_segment(0xCC, {0x00, 0x10}));
    append(several, jpeg_dht(0x10));
    struct Case {
        const char *what;
        uint8_t frame;    // start-of-frame code
        bytes_t between;  // after the first scan, before the second start of scan
        bool ends_at_eoi; // else at the marker's second byte, recorded as error
    } cases[] = {
        {"progressive: a table between scans", 0xC2, jpeg_dht(0x10), true},
        {"progressive: tables, restart interval, APP1, comment and conditioning", 0xC2, several, true},
        {"arithmetic progressive", 0xCA, jpeg_segment(0xCC, {0x00, 0x10}), true},
        {"extended sequential", 0xC1, jpeg_dht(0x10), true},
        {"progressive: a start of image in the scan data", 0xC2, {0xFF, 0xD8}, false},
    };
    for (const Case &c : cases) {
        for (uint32_t bs : {512u, 4096u}) {
            bytes_t head = {0xFF, 0xD8};
            append(head, jpeg_app0_jfif());
            append(head, jpeg_dqt());
            append(head, jpeg_segment(c.frame, {8, 0, 64, 0, 64, 1, 1, 0x11, 0}));
            append(head, jpeg_dht());
            append(head, jpeg_sos());
            // The first scan ends a few bytes either side of a block boundary, so the
            // segment's marker, code and length fall on each side of it.
            for (size_t end = 3 * bs - 4; end <= 3 * bs + 3; end++) {
                SCOPED_TRACE(std::string(c.what) + " @" + std::to_string(bs) + " marker at " + std::to_string(end));
                bytes_t jpeg = head;
                append(jpeg, jpeg_scan(end - head.size()));
                append(jpeg, c.between);
                append(jpeg, jpeg_sos());
                append(jpeg, jpeg_scan(2000));
                append(jpeg, {0xFF, 0xD0});
                append(jpeg, jpeg_scan(1000));
                append(jpeg, {0xFF, 0xD9});
                Record rec(bs);
                ASSERT_EQ(DC_STOP, carve_blocks(jpeg, bs, rec));
                if (c.ends_at_eoi) {
                    EXPECT_EQ(jpeg.size(), rec->expected_size);
                    EXPECT_EQ(0u, rec->offset_error);
                    EXPECT_EQ(block_check_jpg2_scans, rec->block_check);
                } else {
                    EXPECT_EQ(end + 1, rec->expected_size);
                    EXPECT_EQ(end + 1, rec->offset_error);
                }
            }
        }
    }
}

TEST(JpegBlockCheck, MarkerStageStopsAtUnsoundSegments)
{
    bytes_t sof_12bit = {0xFF, 0xD8};
    append(sof_12bit, jpeg_app0_jfif());
    append(sof_12bit, jpeg_sof0(64, 64, 12));
    append(sof_12bit, jpeg_sos());
    append(sof_12bit, jpeg_scan(100));
    bytes_t zero_width = sof_12bit;
    zero_width[find(zero_width, {0xFF, 0xC0}) + 4] = 8;
    zero_width[find(zero_width, {0xFF, 0xC0}) + 7] = 0;
    zero_width[find(zero_width, {0xFF, 0xC0}) + 8] = 0;
    bytes_t gap = {0xFF, 0xD8};
    append(gap, jpeg_app0_jfif());
    append(gap, {0x00, 0x00});
    append(gap, jpeg_sos());
    struct Case {
        const char *what;
        bytes_t head;
        uint64_t cursor; // where the stop left the cursor
    } cases[] = {
        {"12-bit baseline frame", sof_12bit, find(sof_12bit, {0xFF, 0xC0}) + 13},
        {"frame of width 0", zero_width, find(zero_width, {0xFF, 0xC0}) + 13},
        {"bytes between segments", gap, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record rec(512);
        rec.of(&format_jpg);
        rec->block_check = block_check_jpg;
        EXPECT_EQ(DC_STOP, feed(c.head, rec.f, 512));
        EXPECT_EQ(block_check_jpg, rec->block_check);
        EXPECT_EQ(c.cursor, rec->expected_size);
    }
}

// SOI, MPF index, a picture header and scan, EOI; then a second picture. The index
// lists both.
bytes_t multi_picture(size_t scan = 3000)
{
    const bytes_t second = jpeg_file({jpeg_app0_jfif()}, 32, 32, 1500);
    bytes_t first = jpeg_file({mpf_segment(mpf_index({{0, 0}, {0, 0}}, 2))}, 64, 64, scan);
    const uint32_t base = 2 + 8;
    first = jpeg_file({mpf_segment(mpf_index({{uint32_t(first.size()), 0},
                                               {uint32_t(second.size()), uint32_t(first.size() - base)}},
                                              2))},
                      64, 64, scan);
    append(first, second);
    return first;
}

TEST(JpegBlockCheck, MultiPictureIndexGivesTheWholeFile)
{
    const bytes_t mp = multi_picture();
    for (uint32_t bs : {512u, 4096u}) {
        SCOPED_TRACE(bs);
        Record rec(bs);
        ASSERT_EQ(DC_STOP, carve_blocks(mp, bs, rec));
        EXPECT_EQ(mp.size(), rec->expected_size);
        EXPECT_EQ(block_check_expected_size, rec->block_check);
        EXPECT_EQ(final_check_jpg2, rec->final_check);
    }
}

TEST(JpegBlockCheck, IndexInTheNewBlockIsReadOneBlockLater)
{
    // The first block is always the window's second half: the check must come back
    // to the marker with the next block instead of reading it again and again.
    const bytes_t mp = multi_picture();
    Record rec(512);
    ASSERT_EQ(1, check(header_check_jpg, mp, Record().f, rec.f));
    bytes_t window(1024, 0);
    std::copy(mp.begin(), mp.begin() + 512, window.begin() + 512);
    EXPECT_EQ(DC_CONTINUE, block_check_jpg(window.data(), 1024, rec.f));
    EXPECT_EQ(2u, rec->expected_size);
    EXPECT_EQ(block_check_jpg, rec->block_check);
    rec->size = 512;
    std::copy(mp.begin(), mp.begin() + 1024, window.begin());
    EXPECT_EQ(DC_CONTINUE, block_check_jpg(window.data(), 1024, rec.f));
    EXPECT_EQ(mp.size(), rec->expected_size);
    EXPECT_EQ(block_check_expected_size, rec->block_check);
}

// The index segment at 2, then filler bytes up to size.
bytes_t index_head(const bytes_t &index, size_t size)
{
    bytes_t head = {0xFF, 0xD8};
    append(head, mpf_segment(index));
    head.resize(size, 0x20);
    return head;
}

TEST(JpegBlockCheck, HostileIndexes)
{
    struct Case {
        const char *what;
        bytes_t index;
        uint64_t end; // expected size the index gives; 0: not an index
    } cases[] = {
        // The last picture ends at the index's own marker: the file ends there rather
        // than the walk coming back to the same marker for ever.
        {"end at the index's marker", mpf_index({{2, 0}}, 1), 2},
        {"end before the next block", mpf_index({{6, 0}, {4, 0}}, 2), 6},
        // 16 x 0x10000001 is 16 in 32 bits, which the entries' tag claims.
        {"entry count that wraps", mpf_index({{100, 0}}, 0x10000001, 16), 0},
    };
    for (const Case &c : cases) {
        for (uint32_t bs : {512u, 4096u}) {
            SCOPED_TRACE(std::string(c.what) + " @" + std::to_string(bs));
            Record rec(bs);
            rec->block_check = block_check_jpg;
            EXPECT_EQ(DC_STOP, feed(index_head(c.index, 700), rec.f, bs));
            if (c.end != 0) {
                EXPECT_EQ(c.end, rec->expected_size);
                EXPECT_EQ(block_check_expected_size, rec->block_check);
            } else {
                // Not an index: the walk goes on to the bytes after the segment.
                EXPECT_EQ(2 + mpf_segment(c.index).size(), rec->expected_size);
                EXPECT_EQ(block_check_jpg, rec->block_check);
            }
        }
        EXPECT_EQ(c.end, jpg_le_mpf_end(c.index.data(), c.index.size(), 10));
    }
}

TEST(JpegBlockCheck, IndexIsReadOnlyAsFarAsTheWindowHolds)
{
    // Entries 5000 bytes into a 5000-byte index: a 512-byte block's window can't hold
    // them, a 4096-byte one can.
    const bytes_t index = mpf_index({{100, 0}, {200, 9000}}, 2, 0, 5000);
    const bytes_t head = index_head(index, 12000);
    const size_t after_segment = 2 + mpf_segment(index).size();
    Record small(512);
    small->block_check = block_check_jpg;
    EXPECT_EQ(DC_STOP, feed(head, small.f, 512));
    EXPECT_EQ(after_segment, small->expected_size);
    Record large(4096);
    large->block_check = block_check_jpg;
    EXPECT_EQ(DC_STOP, feed(head, large.f, 4096));
    EXPECT_EQ(200u + 9000 + 10, large->expected_size);
}

TEST(JpegBlockCheck, IndexEndIsClampedToTheMaximumSize)
{
    // Pictures listed 8 GiB into the file: no JPEG can be that long.
    const bytes_t head = index_head(mpf_index({{0xFFFFFFF0, 0}, {0xFFFFFFF0, 0xFFFFFFF0}}, 2), 700);
    Record rec(512);
    rec->block_check = block_check_jpg;
    EXPECT_EQ(DC_CONTINUE, feed(head, rec.f, 512));
    EXPECT_EQ(format_jpg.max_size, rec->expected_size);
    EXPECT_EQ(block_check_expected_size, rec->block_check);
}

TEST(JpegFinalCheck, SizeFromTheCursorOrRejected)
{
    struct Case {
        uint64_t expected, error, size;
    } cases[] = {{0, 77, 0}, {5000, 0, 5000}, {5000, 4000, 0}, {8192, 0, 8192}, {8193, 0, 0}};
    for (const Case &c : cases) {
        Record rec;
        rec->size = 8192;
        rec->expected_size = c.expected;
        rec->offset_error = c.error;
        final_check_jpg(rec.f);
        EXPECT_EQ(c.size, rec->size);
        EXPECT_EQ(1u, rec->flags);
        if (c.expected == 0) {
            EXPECT_EQ(0u, rec->offset_error);
        }
    }
}

// The coded data check of pictures put together by trial. Every real picture, whatever
// its kind, passes whole and fails cut short (no end-of-image marker), or with its last
// scan replaced by bytes without 0xFF up to an end-of-image marker (a scan or a bit of
// precision missing). Sequential Huffman pictures are decoded: any foreign tail fails,
// at an offset within it.
TEST(JpegScanCheck, RealPicturesPassAndForeignTailsFail)
{
    const struct {
        const char *file;
        bool decoded;
    } cases[] = {{"jpeg-baseline.jpg", true},         {"jpeg-restart.jpg", true},
                 {"jpeg-exif.jpg", true},             {"jpeg-exif-xmp.jpg", true},
                 {"jpeg-progressive.jpg", false},     {"jpeg-jpegtran-progressive.jpg", false},
                 {"jpeg-interlace-plane.jpg", false}, {"jpeg-progressive-restart.jpg", false},
                 {"jpeg-arithmetic.jpg", false},      {"jpeg-arithmetic-progressive.jpg", false}};
    auto foreign_from = [](bytes_t data, size_t from) {
        for (size_t i = from; i + 2 < data.size(); i++)
            data[i] = static_cast<uint8_t>((i * 2654435761u >> 13) % 255);
        return data;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const bytes_t jpg = media(c.file);
        ASSERT_GT(jpg.size(), 2000u);
        EXPECT_EQ(0u, jpg_scan_check(jpg.data(), jpg.size()));
        const bytes_t cut(jpg.begin(), jpg.begin() + static_cast<long>(jpg.size() * 3 / 4));
        EXPECT_NE(0u, jpg_scan_check(cut.data(), cut.size()));
        size_t last_scan = 0;
        for (size_t i = 2; i + 1 < jpg.size(); i++)
            if (jpg[i] == 0xFF && jpg[i + 1] == 0xDA)
                last_scan = i;
        const bytes_t no_last_scan = foreign_from(jpg, last_scan);
        EXPECT_NE(0u, jpg_scan_check(no_last_scan.data(), no_last_scan.size()));
        if (c.decoded) {
            const bytes_t tail = foreign_from(jpg, jpg.size() / 2);
            const uint64_t fault = jpg_scan_check(tail.data(), tail.size());
            EXPECT_GE(fault, jpg.size() / 2);
            EXPECT_LE(fault, jpg.size());
        }
    }
    // Restart markers: out of sequence, or in a picture without a restart interval.
    const bytes_t restart = media("jpeg-restart.jpg");
    bytes_t swapped = restart;
    for (size_t i = restart.size() / 2; i + 1 < restart.size(); i++)
        if (swapped[i] == 0xFF && swapped[i + 1] >= 0xD0 && swapped[i + 1] <= 0xD7) {
            swapped[i + 1] = static_cast<uint8_t>(0xD0 + (swapped[i + 1] - 0xD0 + 3) % 8);
            break;
        }
    EXPECT_NE(0u, jpg_scan_check(swapped.data(), swapped.size()));
    // The final check holds a trial's picture to its coded data, and only a trial's.
    for (bool trial : {false, true}) {
        bytes_t written = media("jpeg-baseline.jpg");
        const uint64_t end = written.size();
        for (size_t i = end / 2; i + 2 < end; i++)
            written[i] = static_cast<uint8_t>(i % 251);
        Record rec;
        Written w(rec.f, written);
        rec->expected_size = end;
        rec->flags = trial ? 1 | CARVED_FILE_FLAG_TRIAL : 0;
        final_check_jpg(rec.f);
        EXPECT_EQ(trial ? 0u : end, rec->size) << trial;
        EXPECT_EQ(trial, rec->offset_error > end / 2 - 4096 && rec->offset_error <= end) << rec->offset_error;
    }
}

TEST(JpegFinalCheck, MultiPictureFileIsCutAtItsLastPicture)
{
    const bytes_t mp = multi_picture();
    bytes_t written = mp;
    written.resize(mp.size() + 3000, 0x55); // the rest of the last block
    struct Case {
        const char *what;
        bytes_t data;
        uint64_t size;
    } cases[] = {
        {"index and both pictures", written, mp.size()},
        {"written file shorter than the pictures", bytes_t(mp.begin(), mp.end() - 10), 0},
        {"start of scan before any index", jpeg_file({jpeg_app0_jfif()}, 64, 64), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record rec;
        Written w(rec.f, c.data);
        rec->expected_size = mp.size();
        final_check_jpg2(rec.f);
        EXPECT_EQ(c.size, rec->size);
    }
}

} // namespace

// Photoshop PSD and PSB: the header's limits, the section walk at every block size, the
// pixel data's end (raw, RLE, ZIP), values kept for the one file in progress, hostile
// lengths, and the final checks on written copies.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/psd.h"
#include "pictures_test_util.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

struct psd_t {
    bool psb = false;
    uint16_t channels = 3;
    uint32_t height = 4, width = 4;
    uint16_t depth = 8;
};

// The header, then three sections of the given lengths (their bytes 0x22), then the
// compression word.
bytes_t psd_bytes(const psd_t &p, uint64_t colour = 0, uint64_t resources = 0, uint64_t layers = 0,
                  int compression = -1)
{
    bytes_t b;
    put(b, 0, "8BPS");
    put_be16(b, 4, p.psb ? 2 : 1);
    put_be16(b, 12, p.channels);
    put_be32(b, 14, p.height);
    put_be32(b, 18, p.width);
    put_be16(b, 22, p.depth);
    put_be16(b, 24, 3);
    const uint64_t lengths[] = {colour, resources, layers};
    for (int k = 0; k < 3; k++) {
        const size_t at = b.size();
        if (k == 2 && p.psb) {
            put_be32(b, at, static_cast<uint32_t>(lengths[k] >> 32));
            put_be32(b, at + 4, static_cast<uint32_t>(lengths[k]));
        } else {
            put_be32(b, at, static_cast<uint32_t>(lengths[k]));
        }
        if (lengths[k] < 1000000)
            b.resize(b.size() + lengths[k], 0x22);
    }
    if (compression >= 0)
        put_be16(b, b.size(), static_cast<uint16_t>(compression));
    return b;
}

header_check_t check_of(const psd_t &p)
{
    return p.psb ? header_check_psb : header_check_psd;
}

TEST(PsdHeader, LimitsAndWhatIsInstalled)
{
    struct Case {
        const char *what;
        psd_t p;
        int accepted;
    } cases[] = {
        {"0 channels", {false, 0, 4, 4, 8}, 0},
        {"57 channels", {false, 57, 4, 4, 8}, 0},
        {"56 channels", {false, 56, 4, 4, 8}, 1},
        {"height 0", {false, 3, 0, 4, 8}, 0},
        {"width 30000", {false, 3, 4, 30000, 8}, 1},
        {"width 30001", {false, 3, 4, 30001, 8}, 0},
        {"height 30001", {false, 3, 30001, 4, 8}, 0},
        {"depth 0", {false, 3, 4, 4, 0}, 0},
        {"depth 1", {false, 3, 4, 4, 1}, 1},
        {"depth 8", {false, 3, 4, 4, 8}, 1},
        {"depth 12", {false, 3, 4, 4, 12}, 0},
        {"depth 16", {false, 3, 4, 4, 16}, 1},
        {"depth 32", {false, 3, 4, 4, 32}, 1},
        {"psb width 300000", {true, 3, 4, 300000, 8}, 1},
        {"psb width 300001", {true, 3, 4, 300001, 8}, 0},
        {"psb depth 12", {true, 3, 4, 4, 12}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record none, out;
        ASSERT_EQ(c.accepted, check(check_of(c.p), psd_bytes(c.p), none.f, out.f));
        if (c.accepted == 0)
            continue;
        EXPECT_STREQ(c.p.psb ? "psb" : "psd", out->extension);
        EXPECT_EQ(70u, out->min_size);
        EXPECT_EQ(26u, out->expected_size);
        EXPECT_EQ(c.p.psb ? block_check_psb : block_check_psd, out->block_check);
        EXPECT_EQ(c.p.psb ? final_check_psb : final_check_psd, out->final_check);
    }
    // With blocks of 8 bytes there is nothing to walk.
    for (const psd_t p : {psd_t{}, psd_t{true}}) {
        Record none, out(8);
        ASSERT_EQ(1, check(check_of(p), psd_bytes(p), none.f, out.f));
        EXPECT_EQ(nullptr, out->block_check);
        EXPECT_EQ(nullptr, out->final_check);
        EXPECT_EQ(0u, out->expected_size);
    }
}

TEST(PsdWalk, RealFilesEndWithTheirPixelDataAtEveryBlockSize)
{
    // ImageMagick's files: raw and RLE pixels (the RLE rows hold more bytes than raw
    // pixels would), layers, and a large document whose layer section has an 8-byte
    // length.
    for (const char *name : {"psd-raw.psd", "psd-rle.psd", "psd-layers.psd", "psb.psb"}) {
        const bytes_t data = picture(name);
        const header_check_t hc = data[5] == 2 ? header_check_psb : header_check_psd;
        for (uint32_t bs : {16u, 24u, 100u, 512u, 4096u}) {
            SCOPED_TRACE(std::string(name) + " @" + std::to_string(bs));
            Record rec(bs);
            EXPECT_EQ(DC_STOP, carve(hc, data, rec, bs));
            EXPECT_EQ(data.size(), rec->expected_size);
            EXPECT_EQ(final_check_expected_size, rec->final_check);
        }
    }
}

TEST(PsdWalk, PixelDataDecidesTheEnd)
{
    const psd_t p{false, 3, 4, 5, 8}; // raw pixels: 60 bytes
    bytes_t raw = psd_bytes(p, 0, 30, 10, 0);
    const uint64_t pixels_at = raw.size();
    raw.resize(raw.size() + 60 + 500, 0x33);
    // RLE: 12 row counts of 2 bytes (4 in PSB), then rows of the counted lengths.
    bytes_t rle = psd_bytes(p, 0, 30, 10, 1);
    uint64_t sum = 0;
    for (int k = 0; k < 12; k++) {
        put_be16(rle, rle.size(), static_cast<uint16_t>(k + 1));
        sum += k + 1;
    }
    const uint64_t rle_end = rle.size() + sum;
    rle.resize(rle.size() + 2000, 0x44);
    const psd_t q{true, 3, 4, 5, 8};
    bytes_t rle_psb = psd_bytes(q, 0, 30, 10, 1);
    for (int k = 0; k < 12; k++)
        put_be32(rle_psb, rle_psb.size(), 1000);
    const uint64_t rle_psb_end = rle_psb.size() + 12000;
    rle_psb.resize(rle_psb.size() + 13000, 0x44);
    bytes_t zip = psd_bytes(p, 0, 30, 10, 3);
    zip.resize(zip.size() + 3000, 0x55);
    struct Case {
        const char *what;
        header_check_t hc;
        bytes_t data;
        int result;
        uint64_t expected;
    } cases[] = {
        {"raw", header_check_psd, raw, DC_STOP, pixels_at + 60},
        {"RLE", header_check_psd, rle, DC_STOP, rle_end},
        {"RLE in a large document", header_check_psb, rle_psb, DC_STOP, rle_psb_end},
        {"ZIP: no end known", header_check_psd, zip, DC_CONTINUE, 0},
    };
    for (const Case &c : cases) {
        for (uint32_t bs : {16u, 512u}) {
            SCOPED_TRACE(std::string(c.what) + " @" + std::to_string(bs));
            Record rec(bs);
            EXPECT_EQ(c.result, carve(c.hc, c.data, rec, bs));
            EXPECT_EQ(c.expected, rec->expected_size);
            if (c.result == DC_CONTINUE) {
                EXPECT_EQ(nullptr, rec->block_check);
                EXPECT_EQ(nullptr, rec->final_check);
            }
        }
    }
}

TEST(PsdWalk, OneBitRowsArePaddedToBytes)
{
    // 10 pixels of 1 bit: 2 bytes a row, 3 rows, 1 channel.
    bytes_t bitmap = psd_bytes({false, 1, 3, 10, 1}, 0, 0, 0, 0);
    const uint64_t end = bitmap.size() + 6;
    bitmap.resize(bitmap.size() + 600, 0x0F);
    Record rec;
    EXPECT_EQ(DC_STOP, carve(header_check_psd, bitmap, rec, 512));
    EXPECT_EQ(end, rec->expected_size);
}

TEST(PsdWalk, HostileLengthsEndTheWalk)
{
    // A section of 0xFFFFFFFB bytes: the cursor goes past everything there is.
    bytes_t far = psd_bytes({}, 0xFFFFFFFB);
    far.resize(8192, 0x66);
    // One that would wrap in 32 bits stops the file at it.
    bytes_t wrap = psd_bytes({}, 0xFFFFFFFC);
    wrap.resize(8192, 0x66);
    // Large documents: layer sections whose 8-byte length is near 2^64.
    bytes_t psb_wrap = psd_bytes({true}, 0, 0, 0xFFFFFFFFFFFFFFF0);
    psb_wrap.resize(8192, 0x66);
    bytes_t psb_far = psd_bytes({true}, 0, 0, 0x7FFFFFFFFFFFFFFF);
    psb_far.resize(8192, 0x66);
    struct Case {
        const char *what;
        header_check_t hc;
        bytes_t data;
        int result;
        uint64_t cursor;
    } cases[] = {
        {"section 0xFFFFFFFB", header_check_psd, far, DC_CONTINUE, 30 + 0xFFFFFFFBull},
        {"section 0xFFFFFFFC", header_check_psd, wrap, DC_STOP, 26},
        {"psb layers near 2^64", header_check_psb, psb_wrap, DC_STOP, 34},
        {"psb layers 2^63 - 1", header_check_psb, psb_far, DC_CONTINUE, 42 + 0x7FFFFFFFFFFFFFFFull},
    };
    for (const Case &c : cases) {
        for (uint32_t bs : {16u, 4096u}) {
            SCOPED_TRACE(std::string(c.what) + " @" + std::to_string(bs));
            Record rec(bs);
            EXPECT_EQ(c.result, carve(c.hc, c.data, rec, bs));
            EXPECT_EQ(c.cursor, rec->expected_size);
        }
    }
}

TEST(PsdWalk, RleTableOfTheLargestPicture)
{
    // 30000 rows of 56 channels: 1.68 million row counts, summed as the blocks pass.
    const psd_t p{false, 56, 30000, 1, 8};
    bytes_t data = psd_bytes(p, 0, 0, 0, 1);
    const uint64_t rows = 30000ull * 56;
    const size_t table_at = data.size();
    data.resize(table_at + rows * 2, 0);
    for (uint64_t k = 0; k < rows; k++)
        data[table_at + 2 * k + 1] = static_cast<uint8_t>(k % 3);
    const uint64_t sum = rows / 3 * (0 + 1 + 2);
    data.resize(data.size() + sum + 4096, 0x12);
    Record rec(4096);
    EXPECT_EQ(DC_STOP, carve(header_check_psd, data, rec, 4096));
    EXPECT_EQ(table_at + rows * 2 + sum, rec->expected_size);
}

// A written copy of size bytes; the final check's result.
uint64_t final_size(Record &rec, uint64_t size)
{
    Written w(rec.f, bytes_t(size, 0x44));
    rec->final_check(rec.f);
    return rec->size;
}

TEST(PsdFinal, WhileTheEndIsUnknown)
{
    // The layer section ends past the first block: the final check still has to guess,
    // from the cursor and the raw pixel size (4 x 5 x 3 = 60).
    for (const psd_t p : {psd_t{false, 3, 4, 5, 8}, psd_t{true, 3, 4, 5, 8}}) {
        SCOPED_TRACE(p.psb ? "psb" : "psd");
        bytes_t data = psd_bytes(p, 0, 0, 5000);
        Record rec(512);
        Record none;
        ASSERT_EQ(1, check(check_of(p), data, none.f, rec.f));
        bytes_t window(1024, 0);
        std::copy(data.begin(), data.begin() + 512, window.begin() + 512);
        EXPECT_EQ(DC_CONTINUE, rec->block_check(window.data(), 1024, rec.f));
        const uint64_t cursor = p.psb ? 34 + 8 + 5000 : 34 + 4 + 5000;
        ASSERT_EQ(cursor, rec->expected_size);
        ASSERT_EQ(p.psb ? final_check_psb : final_check_psd, rec->final_check);

        // Another Photoshop header accepted after it (the header that ends it) leaves
        // its values alone.
        Record other;
        ASSERT_EQ(1, check(check_of(p), psd_bytes({p.psb, 1, 1, 1, 8}), none.f, other.f));

        const uint64_t written_sizes[] = {cursor - 1, cursor, cursor + 59, cursor + 60, 20000};
        const uint64_t want[] = {0, cursor, cursor + 59, cursor + 60, cursor + 60};
        for (size_t k = 0; k < std::size(want); k++) {
            rec->expected_size = cursor;
            EXPECT_EQ(want[k], final_size(rec, written_sizes[k])) << written_sizes[k];
        }
    }
}

} // namespace

// The RIFF module: forms and their extensions, expected sizes, the AVI block checks
// that follow extension chunks or frame chunks, and the final checks of written files.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/riff.h"
#include "formats_test_util.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

bytes_t riff(const std::string &form, uint32_t length, const std::string &magic = "RIFF")
{
    bytes_t b;
    put(b, 0, magic);
    put_le32(b, 4, length);
    put(b, 8, form);
    return b;
}

// Each case is a 12-byte header unless the test adds more. An accepted form's expected size is its
// length plus 8: for example, WAVE with 100 gives 108. ABCD is accepted at length 4 (12) but
// refused at 3. ACON is accepted at 12 (20) but refused at 8. Unlisted forms such as ABCD fall
// back to avi.
TEST(RiffHeader, FormsExtensionsAndExpectedSizes)
{
    // The same IDF form is named idf only when "LIST" follows it at 12; alone, it falls back to
    // avi.
    bytes_t idf = riff("IDF ", 1000);
    put(idf, 12, "LIST");
    // This form's length is overwritten big-endian. Its expected size is 5012, which is 12 more
    // than the length rather than 8.
    bytes_t nund = riff("NUND", 0);
    put_be32(nund, 4, 5000);
    struct Case {
        bytes_t head;
        const char *extension; // null: refused
        uint64_t expected;
    } cases[] = {
        {riff("WAVE", 100), "wav", 108},
        {riff("wave", 100), nullptr, 0},
        {riff("WA1E", 100), nullptr, 0},
        {riff("RMP3", 100), "wav", 108},
        {riff("CDDA", 100), "cda", 108},
        {riff("CDR9", 100), "cdr", 108},
        {riff("CDRA", 100), "cdr", 108},
        {riff("RMID", 100), "mid", 108},
        {idf, "idf", 1008},
        {riff("IDF ", 1000), "avi", 1008},
        {riff("AGNX", 100), "agn", 108},
        {riff("MDLX", 100), "mdl", 108},
        {riff("QLCM", 100), "qcp", 108},
        {riff("WEBP", 100), "webp", 108},
        {riff("ABCD", 100), "avi", 108},
        {riff("ABCD", 4), "avi", 12},
        {riff("ABCD", 3), nullptr, 0},
        {nund, "cpr", 5012},
        // An animated cursor's length, like every RIFF's, leaves out the 8-byte header.
        {riff("ACON", 12), "ani", 20},
        {riff("ACON", 8), nullptr, 0},
        // OpenDML extension chunks continue an AVI; they never start one.
        {riff("AVIX", 100), nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.head.begin() + 8, c.head.begin() + 12));
        Record none, out;
        // Only the acceptance is compared, so a refused case just needs a result other than 1.
        ASSERT_EQ(c.extension != nullptr, check(header_check_riff, c.head, none.f, out.f) == 1);
        if (c.extension == nullptr)
            continue;
        EXPECT_STREQ(c.extension, out->extension);
        EXPECT_EQ(c.expected, out->expected_size);
        // Every accepted form in the table gets the generic expected-size checks, so only the
        // extension and size tell the cases apart.
        EXPECT_EQ(block_check_expected_size, out->block_check);
        EXPECT_EQ(final_check_expected_size, out->final_check);
    }
}

// A header chunk of `length` that ends with an empty movie list, then frame chunks of
// the given sizes (identifier "00db"), then a chunk named `last`.
bytes_t frames_after_header(uint32_t length, const std::vector<uint32_t> &frames, const std::string &last = "idx1")
{
    // The buffer is cut to length + 8, so the header chunk fills it exactly. The 12-byte movie
    // list at length - 4 ends on that boundary; its size field of 4 covers only "movi". With
    // length 400, the header chunk is 408 bytes and the first frame starts at 408.
    bytes_t b = riff("AVI ", length);
    b.resize(length + 8, 0);
    put(b, length - 4, {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'm', 'o', 'v', 'i'});
    // Each frame is an 8-byte header plus f bytes, with no padding after odd sizes.
    for (uint32_t f : frames) {
        const size_t at = b.size();
        put(b, at, "00db");
        put_le32(b, at + 4, f);
        b.resize(at + 8 + f, 0x33);
    }
    const size_t at = b.size();
    put(b, at, last);
    // The closing chunk holds 16 data bytes, so it takes 24 bytes in all.
    put_le32(b, at + 4, 16);
    b.resize(at + 24, 0);
    return b;
}

TEST(RiffHeader, AviChecksByLayoutAndBlockSize)
{
    const bytes_t plain = media("video-mjpeg.avi");
    const bytes_t frames = frames_after_header(400, {100});
    // The block size alone changes what is installed. The same real AVI gets the RIFF checks at
    // 512 but none at 8. Frames after the header chunk keep the AVI checks down to 8 but lose them
    // at 4. Expected is 408 for frames after the chunk: the header chunk alone, not the frames.
    struct Case {
        const char *what;
        bytes_t head;
        uint32_t blocksize;
        block_check_t block_check;
        final_check_t final_check;
        uint64_t expected;
    } cases[] = {
        {"frames inside the chunk", plain, 512, block_check_riff, final_check_riff, plain.size()},
        {"frames after the chunk", frames, 512, block_check_avi, final_check_truncate_expected, 408},
        {"frames inside, 8-byte blocks", plain, 8, nullptr, nullptr, 0},
        {"frames after, 8-byte blocks", frames, 8, block_check_avi, final_check_truncate_expected, 408},
        {"frames after, 4-byte blocks", frames, 4, nullptr, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record none, out(c.blocksize);
        ASSERT_EQ(1, check(header_check_riff, c.head, none.f, out.f));
        EXPECT_STREQ("avi", out->extension);
        EXPECT_EQ(c.block_check, out->block_check);
        EXPECT_EQ(c.final_check, out->final_check);
        EXPECT_EQ(c.expected, out->expected_size);
    }
    // A header chunk whose announced end lies past the buffer is the usual kind.
    Record none, out;
    // The sum 0xFFFFFFF0 + 8 is taken in 64 bits, so the expected size does not wrap even though
    // the buffer is only 12 bytes.
    ASSERT_EQ(1, check(header_check_riff, riff("AVI ", 0xFFFFFFF0), none.f, out.f));
    EXPECT_EQ(block_check_riff, out->block_check);
    EXPECT_EQ(0xFFFFFFF0ull + 8, out->expected_size);
}

TEST(RiffHeader, RifxOfFormEgg)
{
    // The RIFX length is big-endian here, so 7000 gives an expected size of 7008. The second check
    // shows that the aep header check refuses a RIFX of another form.
    bytes_t egg = riff("Egg!", 0, "RIFX");
    put_be32(egg, 4, 7000);
    Record none, out;
    ASSERT_EQ(1, check(header_check_aep, egg, none.f, out.f));
    EXPECT_STREQ("aep", out->extension);
    EXPECT_EQ(7008u, out->expected_size);
    EXPECT_EQ(nullptr, out->block_check);
    EXPECT_EQ(final_check_aep, out->final_check);
    EXPECT_EQ(0, check(header_check_aep, riff("WAVE", 10, "RIFX"), none.f, out.f));
}

TEST(RiffBlockCheck, ChainsAreFollowedToTheFirstOtherChunk)
{
    // Frame chunks after the header chunk (odd sizes are added as they stand).
    const std::vector<uint32_t> sizes = {700, 1301, 90, 5000, 33};
    // The last chunk is "00dc" rather than a frame named "00db", so the walk must stop before it.
    // The end is 1008 + (700 + 1301 + 90 + 5000 + 33) + 5 × 8 = 8172.
    const bytes_t frames = frames_after_header(1000, sizes, "00dc");
    uint64_t frames_end = 1008;
    for (uint32_t s : sizes)
        frames_end += s + 8;
    // Extension chunks after a real AVI.
    bytes_t extended = media("video-mjpeg.avi");
    append_avix(extended, 3000);
    append_avix(extended, 12345);
    // The end is taken before the JUNK chunk is appended: that chunk and its 600 zero bytes must
    // not be counted.
    const uint64_t extended_end = extended.size();
    put(extended, extended.size(), "JUNK");
    extended.resize(extended.size() + 600, 0);
    struct Case {
        const char *what;
        // A reference is enough because frames and extended outlive the loop.
        const bytes_t &avi;
        block_check_t block_check;
        uint64_t end;
    } cases[] = {
        {"frame chunks", frames, block_check_avi, frames_end},
        {"extension chunks", extended, block_check_riff, extended_end},
    };
    for (const Case &c : cases) {
        for (uint32_t bs : {512u, 4096u}) {
            SCOPED_TRACE(std::string(c.what) + " @" + std::to_string(bs));
            Record none, rec(bs);
            ASSERT_EQ(1, check(header_check_riff, c.avi, none.f, rec.f));
            EXPECT_EQ(c.block_check, rec->block_check);
            // The whole buffer passes in blocks of bs, and the walk must reach DC_STOP within it.
            EXPECT_EQ(DC_STOP, feed(c.avi, rec.f, bs));
            EXPECT_EQ(c.end, rec->expected_size);
        }
    }
}

uint64_t final_riff(const bytes_t &data, uint64_t expected)
{
    Record rec;
    Written w(rec.f, data);
    rec->expected_size = expected;
    // offset_ok is set to a nonzero value so the assertion below proves the final check clears it.
    rec->offset_ok = 5;
    final_check_riff(rec.f);
    EXPECT_EQ(0u, rec->offset_ok);
    return rec->size;
}

// The size is kept only when the chain is read whole up to a non-RIFF chunk or the expected size.
// An expected size of 0, or a copy cut inside a chunk header or inside the last chunk's data,
// gives 0. The AVI with an extension chunk stops at avi.size() + 108, before the 12 zero bytes
// appended after it.
TEST(RiffFinalCheck, ChunksAreReadUpToTheExpectedSize)
{
    const bytes_t wav = media("sound.wav");
    const bytes_t avi = media("video-mjpeg.avi");
    bytes_t wav_junk = wav;
    put(wav_junk, wav.size(), "junk after the file");
    bytes_t avix = avi;
    append_avix(avix, 100);
    avix.resize(avix.size() + 12, 0);
    struct Case {
        const char *what;
        bytes_t data;
        uint64_t expected;
        uint64_t size;
    } cases[] = {
        {"WAV", wav, wav.size(), wav.size()},
        {"AVI with nested lists", avi, avi.size(), avi.size()},
        {"no expected size", wav, 0, 0},
        // The chain ends at a chunk that is not RIFF: the size is what was complete.
        {"WAV then other data", wav_junk, 1u << 20, wav.size()},
        {"AVI and an extension chunk", avix, avi.size() + 108, avi.size() + 108},
        {"cut inside its chunks", bytes_t(wav.begin(), wav.begin() + 30), wav.size(), 0},
        // Every chunk header was written but the last chunk's data was not.
        {"cut inside its last chunk's data", bytes_t(wav.begin(), wav.end() - 100), wav.size(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.size, final_riff(c.data, c.expected));
    }
    // final_check_aep zeroes a copy shorter than expected (7000 < 7008). A longer one (8192) stays
    // whole rather than being cut to 7008.
    Record rec;
    rec->size = 7000;
    rec->expected_size = 7008;
    final_check_aep(rec.f);
    EXPECT_EQ(0u, rec->size);
    rec->size = 8192;
    final_check_aep(rec.f);
    EXPECT_EQ(8192u, rec->size);
}

} // namespace

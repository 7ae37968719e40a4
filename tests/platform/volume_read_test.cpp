// A volume's reads over a page cache that fails whole pages: a read that fails is read
// again unbuffered, in whole aligned blocks through a bounce buffer, so every request
// that holds only good sectors comes back, and one that holds a bad sector still fails.
#include "platform/volume_read.h"

#include "support/fake_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

namespace {

const uint32_t PAGE = 4096;
const uint32_t SECTOR = 512;

// A volume as Linux reads it: the buffered road reads whole pages and fails a page that
// holds a bad sector (handing back what it copied before it, as read(2) does); the
// unbuffered road takes only positions, counts and memory aligned to `align` and fails
// a read that holds a bad sector as a whole.
struct paged_volume {
    std::vector<uint8_t> bytes;
    std::set<uint64_t> bad;  // sector numbers
    uint32_t align = SECTOR; // of the unbuffered road
    bool no_direct = false;  // the unbuffered road refuses every read
    // Non-zero: the device's last logical block (of `align` bytes) ends past its last
    // byte, which lies here. As the kernel does, neither road reads the part of that block
    // the device holds: the page cache fails it, an unbuffered read cut there is refused.
    uint64_t partial_from = 0;
    uint32_t folio = PAGE; // what the buffered road reads and fails as a whole
    uint32_t buffered_reads = 0;
    std::vector<std::pair<uint64_t, size_t>> direct_reads;
    bool misaligned = false; // an unbuffered read was not aligned

    bool bad_within(uint64_t pos, uint64_t count) const
    {
        for (uint64_t s : bad)
            if (s * SECTOR < pos + count && (s + 1) * SECTOR > pos)
                return true;
        return false;
    }

    static ssize_t buffered(void *ctx, void *buf, size_t count, uint64_t pos)
    {
        auto *v = static_cast<paged_volume *>(ctx);
        v->buffered_reads++;
        size_t done = 0;
        while (done < count && pos + done < v->bytes.size()) {
            const uint64_t at = pos + done;
            const uint64_t page = at / v->folio * v->folio;
            if (v->bad_within(page, v->folio) || (v->partial_from != 0 && page + v->folio > v->partial_from)) {
                if (done != 0)
                    break;
                errno = EIO;
                return -1;
            }
            const size_t n = std::min<uint64_t>({page + v->folio - at, count - done, v->bytes.size() - at});
            memcpy(static_cast<uint8_t *>(buf) + done, v->bytes.data() + at, n);
            done += n;
        }
        return static_cast<ssize_t>(done);
    }

    static ssize_t direct(void *ctx, void *buf, size_t count, uint64_t pos)
    {
        auto *v = static_cast<paged_volume *>(ctx);
        v->direct_reads.emplace_back(pos, count);
        if (v->no_direct || pos % v->align != 0 || count % v->align != 0 ||
            reinterpret_cast<uintptr_t>(buf) % v->align != 0) {
            v->misaligned = v->misaligned || !v->no_direct;
            errno = EINVAL;
            return -1;
        }
        if (v->partial_from != 0 && pos + count > v->bytes.size() && (v->bytes.size() - pos) % v->align != 0) {
            errno = EINVAL;
            return -1;
        }
        if (v->bad_within(pos, count)) {
            errno = EIO;
            return -1;
        }
        const size_t n = pos >= v->bytes.size() ? 0 : std::min<uint64_t>(count, v->bytes.size() - pos);
        memcpy(buf, v->bytes.data() + pos, n);
        return static_cast<ssize_t>(n);
    }
};

const volume_read_ops_t paged_ops = {paged_volume::buffered, paged_volume::direct};

struct read_case_t {
    const char *what;
    uint64_t volume_size;
    std::vector<uint64_t> bad;
    uint64_t pos;
    uint32_t count;
    uint32_t buffer_offset; // the caller's buffer starts this far into an aligned one
    uint32_t want_done;
    int want_error;
    uint32_t want_direct_reads;
};

void PrintTo(const read_case_t &c, std::ostream *os)
{
    *os << c.what;
}

const uint32_t MIB = 1u << 20;

// Sector 1003 is bad: its page holds sectors 1000 to 1007.
const read_case_t read_cases[] = {
    {"a healthy request stays buffered", 1 * MIB, {1003}, 0, 65536, 0, 65536, 0, 0},
    {"a good sector before the bad one in its page", 1 * MIB, {1003}, 1002 * SECTOR, SECTOR, 0, SECTOR, 0, 1},
    {"a good sector after the bad one in its page", 1 * MIB, {1003}, 1004 * SECTOR, SECTOR, 0, SECTOR, 0, 1},
    {"the bad sector alone fails", 1 * MIB, {1003}, 1003 * SECTOR, SECTOR, 0, 0, EIO, 1},
    {"the good part of the bad page at once", 1 * MIB, {1003}, 1000 * SECTOR, 3 * SECTOR, 0, 3 * SECTOR, 0, 1},
    {"a request across the bad sector keeps the pages before it", 1 * MIB, {1003}, 992 * SECTOR, 16 * SECTOR, 0,
     8 * SECTOR, EIO, 1},
    {"an unaligned request inside a good sector of the bad page", 1 * MIB, {1003}, 1005 * SECTOR + 100, 300, 0, 300,
     0, 1},
    {"an unaligned request across two good sectors", 1 * MIB, {1003}, 1004 * SECTOR + 500, 30, 0, 30, 0, 1},
    {"an unaligned buffer", 1 * MIB, {1003}, 1004 * SECTOR, 2 * SECTOR, 1, 2 * SECTOR, 0, 1},
    {"the last good sectors before the end of the volume", 16 * 1024, {24}, 30 * SECTOR, 4096, 0, 2 * SECTOR, 0, 1},
    {"a request longer than one unbuffered read", 4 * MIB, {0}, SECTOR, 3 * MIB / 2, 0, 3 * MIB / 2, 0, 2},
    {"a failure in the second unbuffered read keeps the first", 4 * MIB, {0, MIB / SECTOR + 500}, SECTOR,
     3 * MIB / 2, 0, MIB, EIO, 2},
};

class VolumeRead : public ::testing::TestWithParam<read_case_t> {};

TEST_P(VolumeRead, EveryGoodRequestComesBackAndABadOneFails)
{
    const read_case_t &c = GetParam();
    paged_volume v;
    v.bytes = testsupport::patterned_bytes(c.volume_size);
    v.bad.insert(c.bad.begin(), c.bad.end());
    std::vector<uint8_t> storage(c.count + c.buffer_offset + 1, 0xEE);
    uint8_t *buf = storage.data() + c.buffer_offset;
    volume_direct_t direct;
    int error = -1;
    const uint32_t done = volume_read(paged_ops, &v, &direct, buf, c.count, c.pos, &error);
    EXPECT_EQ(c.want_done, done);
    EXPECT_EQ(c.want_error, error);
    EXPECT_EQ(0, memcmp(buf, v.bytes.data() + c.pos, done));
    EXPECT_EQ(0xEE, buf[c.count]) << "written past the request";
    EXPECT_EQ(c.want_direct_reads, v.direct_reads.size());
    EXPECT_FALSE(v.misaligned);
    for (const auto &[pos, count] : v.direct_reads)
        EXPECT_LE(count, VOLUME_DIRECT_CHUNK) << "at " << pos;
    EXPECT_FALSE(direct.refused);
}

INSTANTIATE_TEST_SUITE_P(Cases, VolumeRead, ::testing::ValuesIn(read_cases), [](const auto &info) {
    std::string name;
    for (const char *p = info.param.what; *p != '\0'; p++)
        name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// A file system whose unbuffered reads must be aligned to 1 KiB: the refusal at 512
// bytes raises the granularity until a read is taken, and later reads start there.
TEST(VolumeReadGranularity, RaisedUntilTheFileSystemTakesTheRead)
{
    paged_volume v;
    v.bytes = testsupport::patterned_bytes(1 * MIB);
    v.bad = {1003};
    v.align = 1024;
    volume_direct_t direct;
    std::vector<uint8_t> buf(SECTOR);
    int error = 0;
    EXPECT_EQ(SECTOR, volume_read(paged_ops, &v, &direct, buf.data(), SECTOR, 1006 * SECTOR, &error));
    EXPECT_EQ(0, error);
    EXPECT_EQ(0, memcmp(buf.data(), v.bytes.data() + 1006 * SECTOR, SECTOR));
    EXPECT_EQ(1024u, direct.granularity);
    EXPECT_FALSE(direct.refused);
    ASSERT_EQ(2u, v.direct_reads.size()); // 512 refused, 1024 taken
    EXPECT_EQ(std::make_pair(uint64_t{1006 * SECTOR}, size_t{1024}), v.direct_reads[1]);

    // Sector 1002 shares its kilobyte with the bad sector: it is lost with it, in one read.
    v.direct_reads.clear();
    EXPECT_EQ(SECTOR, volume_read(paged_ops, &v, &direct, buf.data(), SECTOR, 1001 * SECTOR, &error));
    EXPECT_EQ(0, memcmp(buf.data(), v.bytes.data() + 1001 * SECTOR, SECTOR));
    EXPECT_EQ(0u, volume_read(paged_ops, &v, &direct, buf.data(), SECTOR, 1002 * SECTOR, &error));
    EXPECT_EQ(EIO, error);
    ASSERT_EQ(2u, v.direct_reads.size());
    EXPECT_EQ(std::make_pair(uint64_t{1002 * SECTOR}, size_t{1024}), v.direct_reads[1]);
}

// Where no unbuffered read is taken, the buffered result stands and the unbuffered road
// is not tried again.
TEST(VolumeReadGranularity, RefusedEverywhereKeepsTheBufferedResult)
{
    paged_volume v;
    v.bytes = testsupport::patterned_bytes(1 * MIB);
    v.bad = {1003};
    v.no_direct = true;
    volume_direct_t direct;
    std::vector<uint8_t> buf(16 * SECTOR);
    int error = 0;
    EXPECT_EQ(8 * SECTOR, volume_read(paged_ops, &v, &direct, buf.data(), 16 * SECTOR, 992 * SECTOR, &error));
    EXPECT_EQ(EIO, error);
    EXPECT_TRUE(direct.refused);
    const size_t tried = v.direct_reads.size();
    EXPECT_EQ(0u, volume_read(paged_ops, &v, &direct, buf.data(), SECTOR, 1002 * SECTOR, &error));
    EXPECT_EQ(EIO, error);
    EXPECT_EQ(tried, v.direct_reads.size());
}

// The page cache reads a failing page twice for the read that meets it and again for
// every later read of any sector in it, and reads ahead over sectors nobody asked for.
// So a volume's first failure sends every later read, of any place, straight to the
// unbuffered road (the page cache is told to read no more ahead, once); a volume opened
// for recovery goes there from its first read. Where no unbuffered read is taken the
// page cache stays.
int failing_calls = 0;
const volume_read_ops_t watched_ops = {paged_volume::buffered, paged_volume::direct,
                                       [](void *) { failing_calls++; }};

TEST(VolumeReadAfterAFailure, EveryReadGoesUnbuffered)
{
    struct step_t {
        uint64_t pos;
        uint32_t count;
        uint32_t want_done;
        uint32_t want_buffered; // buffered reads it makes
        uint32_t want_direct;   // unbuffered reads it makes
    };
    struct {
        const char *what;
        bool unbuffered_from_open;
        bool no_direct;
        std::vector<step_t> steps;
        int want_failing_calls;
    } cases[] = {
        {"buffered until the first failure, then unbuffered everywhere",
         false,
         false,
         {{0, 4096, 4096, 1, 0},
          // The pages before it, and the failing page not asked for again: the rest of the
          // request is read unbuffered.
          {992 * SECTOR, 16 * SECTOR, 8 * SECTOR, 1, 1},
          {0, 4096, 4096, 0, 1},
          {1002 * SECTOR, SECTOR, SECTOR, 0, 1},
          {1003 * SECTOR, SECTOR, 0, 0, 1}},
         1},
        {"unbuffered from the first read",
         true,
         false,
         {{0, 4096, 4096, 0, 1}, {1002 * SECTOR, SECTOR, SECTOR, 0, 1}, {1003 * SECTOR, SECTOR, 0, 0, 1}},
         0},
        {"no unbuffered read taken: the page cache stays, told once to read no more ahead",
         false,
         true,
         {{992 * SECTOR, 16 * SECTOR, 8 * SECTOR, 2, 4}, // refused at 512, 1024, 2048 and 4096 bytes
          {1002 * SECTOR, SECTOR, 0, 1, 0},
          {0, 4096, 4096, 1, 0}},
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        paged_volume v;
        v.bytes = testsupport::patterned_bytes(1 * MIB);
        v.bad = {1003};
        v.no_direct = c.no_direct;
        volume_direct_t direct;
        direct.unbuffered = c.unbuffered_from_open;
        failing_calls = 0;
        for (const step_t &st : c.steps) {
            SCOPED_TRACE(st.pos / SECTOR);
            const uint32_t buffered_before = v.buffered_reads; // calls (a short one is called again)
            const size_t direct_before = v.direct_reads.size();
            std::vector<uint8_t> buf(st.count, 0xEE);
            int error = 0;
            const uint32_t done = volume_read(watched_ops, &v, &direct, buf.data(), st.count, st.pos, &error);
            EXPECT_EQ(st.want_done, done);
            EXPECT_EQ(done < st.count ? EIO : 0, error);
            EXPECT_EQ(0, memcmp(buf.data(), v.bytes.data() + st.pos, done));
            EXPECT_EQ(st.want_buffered, v.buffered_reads - buffered_before);
            EXPECT_EQ(st.want_direct, v.direct_reads.size() - direct_before);
        }
        EXPECT_EQ(c.want_failing_calls, failing_calls);
        EXPECT_FALSE(v.misaligned);
    }
}

// A loop device of 4096-byte blocks over a file whose size is no multiple of them: the
// last block is held only partly, and neither road reads that part. A read of it fails
// there alone; it is no failure of the medium, so the volume's road stays as it was, and
// an unbuffered road reads up to that block's start.
TEST(VolumeReadPartialLastBlock, ItsFailureLeavesTheRoadAsItWas)
{
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "on the unbuffered road" : "on the page cache's road");
        paged_volume v;
        v.bytes = testsupport::patterned_bytes(40 * 1024 + 512);
        v.align = 4096;
        v.partial_from = 40 * 1024;
        volume_direct_t direct;
        direct.granularity = 4096;
        direct.whole_end = 40 * 1024;
        direct.unbuffered = failing;
        direct.failing = failing;
        std::vector<uint8_t> buf(8192, 0xEE);
        int error = 0;
        EXPECT_EQ(4096u, volume_read(paged_ops, &v, &direct, buf.data(), 4608, 36 * 1024, &error));
        EXPECT_EQ(EIO, error);
        EXPECT_EQ(0, memcmp(buf.data(), v.bytes.data() + 36 * 1024, 4096));
        EXPECT_EQ(0u, volume_read(paged_ops, &v, &direct, buf.data(), 512, 40 * 1024, &error));
        EXPECT_EQ(EIO, error);
        EXPECT_EQ(failing, direct.unbuffered);
        EXPECT_FALSE(direct.refused);
        EXPECT_EQ(4096u, direct.granularity);
        const uint32_t buffered = v.buffered_reads;
        const size_t unbuffered = v.direct_reads.size();
        EXPECT_EQ(8192u, volume_read(paged_ops, &v, &direct, buf.data(), 8192, 0, &error));
        EXPECT_EQ(0, error);
        EXPECT_EQ(failing ? 0u : 1u, v.buffered_reads - buffered);
        EXPECT_EQ(failing ? 1u : 0u, v.direct_reads.size() - unbuffered);
        EXPECT_FALSE(v.misaligned);
    }
}

// The page cache may keep a larger folio (16 KiB here) and fail it whole for one bad
// sector: a request of good sectors only that reaches into it stops short there. The
// rest comes from the unbuffered road, and the volume turns unbuffered, since any later
// read beside it would read the bad sector again.
TEST(VolumeReadAfterAFailure, AGoodRequestStoppedShortByAFailingFolioTurnsTheRoad)
{
    paged_volume v;
    v.bytes = testsupport::patterned_bytes(1 * MIB);
    v.bad = {1003};
    v.folio = 4 * PAGE; // sectors 992 to 1023
    volume_direct_t direct;
    std::vector<uint8_t> buf(32 * SECTOR, 0xEE);
    int error = 0;
    EXPECT_EQ(16 * SECTOR, volume_read(paged_ops, &v, &direct, buf.data(), 16 * SECTOR, 984 * SECTOR, &error));
    EXPECT_EQ(0, error);
    EXPECT_EQ(0, memcmp(buf.data(), v.bytes.data() + 984 * SECTOR, 16 * SECTOR));
    EXPECT_EQ(1u, v.buffered_reads) << "the failing folio is not asked for again";
    EXPECT_TRUE(direct.unbuffered);
    const uint32_t buffered = v.buffered_reads;
    EXPECT_EQ(8 * SECTOR, volume_read(paged_ops, &v, &direct, buf.data(), 8 * SECTOR, 1008 * SECTOR, &error));
    EXPECT_EQ(0, memcmp(buf.data(), v.bytes.data() + 1008 * SECTOR, 8 * SECTOR));
    EXPECT_EQ(buffered, v.buffered_reads);
    // At the volume's end a read that stops short is no failure.
    volume_direct_t healthy;
    EXPECT_EQ(4 * SECTOR, volume_read(paged_ops, &v, &healthy, buf.data(), 8 * SECTOR, 1 * MIB - 4 * SECTOR, &error));
    EXPECT_EQ(0, error);
    EXPECT_FALSE(healthy.unbuffered);
}

} // namespace

// Where the files of the document and database modules end: the structure walks of
// the block checks (InDesign objects, object-database transactions, address-book
// records, QuickBooks backups) fed block by block, and the final checks on written
// copies. Hostile lengths end every walk without reading outside.
#include "docs_db_bytes.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/documents_mail.h"
#include "file_recovery/formats/format_modules.h"
#include "formats_test_util.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

const uint32_t block_sizes[] = {512, 4096};

// The record the header check makes of data's head at the block size.
void accept(header_check_t hc, const bytes_t &data, Record &r)
{
    Record in_progress;
    ASSERT_EQ(1, check(hc, data, in_progress.f, r.f));
}

// data followed by the bytes of whatever lay after it on the disk.
bytes_t then_junk(bytes_t data, size_t n = 5000)
{
    put(data, data.size(), docs_db_content(n, 77));
    return data;
}

TEST(DocsDbEnds, InDesignObjectsAfterThePages)
{
    struct {
        const char *what;
        uint32_t pages;
        std::vector<uint32_t> objects;
    } cases[] = {
        {"no objects", 3, {}},
        {"two objects", 3, {3000, 1000}},
        {"an object ending on a page boundary", 2, {4096 - 64}},
        {"many small objects", 4, {0, 1, 2, 3, 100, 5000, 7}},
    };
    for (const auto &c : cases) {
        const bytes_t doc = indd_file(c.pages, c.objects);
        for (uint32_t bs : block_sizes) {
            SCOPED_TRACE(std::string(c.what) + " @" + std::to_string(bs));
            Record r(bs);
            accept(header_check_indd, doc, r);
            EXPECT_EQ(DC_STOP, feed(then_junk(doc), r.f, bs));
            EXPECT_EQ(doc.size(), r->expected_size);
        }
        SCOPED_TRACE(std::string(c.what) + " written");
        Record w;
        accept(header_check_indd, doc, w);
        Written written(w.f, then_junk(doc, 9000));
        final_check_indd(w.f);
        EXPECT_EQ(doc.size(), w->size);
    }
}

TEST(DocsDbEnds, InDesignFinalCheckRefusesWhatWasNotWritten)
{
    const bytes_t doc = indd_file(3, {3000});
    struct {
        const char *what;
        bytes_t written;
    } cases[] = {
        {"shorter than its pages", bytes_t(doc.begin(), doc.begin() + 3 * 4096 - 1)},
        {"its object cut off", bytes_t(doc.begin(), doc.begin() + 3 * 4096 + 1000)},
        // An object length that reaches far past the written bytes.
        {"object length 4 GiB", with(doc, 3 * 4096 + 24, {0xFF, 0xFF, 0xFF, 0xFF})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Record r;
        accept(header_check_indd, doc, r);
        Written written(r.f, c.written);
        final_check_indd(r.f);
        EXPECT_EQ(0u, r->size);
    }
}

TEST(DocsDbEnds, ObjectDatabaseTransactions)
{
    const bytes_t fs = fs_file({100, 5000, 30, 9000});
    for (uint32_t bs : block_sizes) {
        SCOPED_TRACE(bs);
        Record r(bs);
        accept(header_check_fs, fs, r);
        EXPECT_EQ(DC_STOP, feed(fs, r.f, bs));
        EXPECT_EQ(fs.size(), r->expected_size);
    }
    // The record after the second is broken in each way: the file ends before it.
    const size_t third = 4 + (23 + 100 + 8) + (23 + 5000 + 8);
    struct {
        const char *what;
        bytes_t bytes;
    } broken[] = {
        {"length 14", with(fs, third + 8, {0, 0, 0, 0, 0, 0, 0, 14})},
        {"status x", with(fs, third + 16, {'x'})},
        {"length wraps", with(fs, third + 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC})},
        {"length past the maximum size", with(fs, third + 8, {0, 0, 0, 0, 0x0C, 0x80, 0, 0})},
    };
    for (const auto &b : broken) {
        for (uint32_t bs : block_sizes) {
            SCOPED_TRACE(std::string(b.what) + " @" + std::to_string(bs));
            Record r(bs);
            accept(header_check_fs, b.bytes, r);
            EXPECT_EQ(DC_STOP, feed(b.bytes, r.f, bs));
            EXPECT_EQ(third, r->expected_size);
        }
    }
}

TEST(DocsDbEnds, AddressBookRecords)
{
    const bytes_t ab = ab_file({700, 8, 3000, 4100, 64});
    for (uint32_t bs : block_sizes) {
        SCOPED_TRACE(bs);
        Record r(bs);
        accept(header_check_ab, ab, r);
        EXPECT_EQ(DC_STOP, feed(ab, r.f, bs));
        EXPECT_EQ(ab.size(), r->expected_size);
        // A record with a broken head ends the file there.
        Record cut_short(bs);
        accept(header_check_ab, ab, cut_short);
        const bytes_t broken = with(ab, 708 + 3, {1});
        EXPECT_EQ(DC_STOP, feed(broken, cut_short.f, bs));
        EXPECT_EQ(708u, cut_short->expected_size);
    }
    // Blocks too small to hold a record's head: no walk.
    Record tiny(4);
    accept(header_check_ab, ab, tiny);
    EXPECT_EQ(nullptr, tiny->block_check);
}

TEST(DocsDbEnds, QuickBooksBackupStopsPastItsSize)
{
    struct {
        uint32_t bs;
        uint64_t expected;
        uint64_t blocks; // the block whose end passes expected + 512 is the last
    } cases[] = {
        {512, 5000, 11},  // 5632 > 5512
        {512, 4608, 11},  // 5120 = 4608 + 512 goes on; 5632 > 5120
        {4096, 9000, 3},  // 12288 > 9512
        {4096, 7680, 3},  // 8192 = 7680 + 512 goes on; 12288 > 8192
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.expected) + " @" + std::to_string(c.bs));
        Record r(c.bs);
        bytes_t qbb(64, 0);
        put(qbb, 0, {0x45, 0x86, 0, 0, 6, 0, 2, 0, 1, 0});
        put_le32(qbb, 55, uint32_t(c.expected));
        accept(header_check_qbb, qbb, r);
        EXPECT_EQ(DC_STOP, feed(over_content(c.expected + 20000, qbb), r.f, c.bs));
        EXPECT_EQ(c.blocks, r->size / c.bs);
    }
    // Written: at least the announced size is kept as it is; shorter is refused.
    for (uint64_t size : {9000u, 9400u, 8999u}) {
        SCOPED_TRACE(size);
        Record r;
        r->expected_size = 9000;
        Written w(r.f, docs_db_content(size));
        final_check_qbb(r.f);
        EXPECT_EQ(size >= 9000 ? size : 0, r->size);
    }
}

TEST(DocsDbEnds, FileMakerKeepsWholePages)
{
    for (uint64_t size : {4096u, 10000u, 12288u, 4095u}) {
        Record r;
        Written w(r.f, docs_db_content(size));
        final_check_fp7(r.f);
        EXPECT_EQ(size / 4096 * 4096, r->size) << size;
    }
}

TEST(DocsDbEnds, FooterFormatsOnWrittenCopies)
{
    const bytes_t mobi_footer = {'F', 'L', 'I', 'S', 0, 0, 0, 8, 0, 0x41, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0, 1, 0, 3, 0, 0, 0, 3, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 'F', 'C', 'I', 'S',
                                 0, 0, 0, 0x14, 0, 0, 0, 0x10, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    bytes_t mobi_head(68, 0);
    put(mobi_head, 0, "Harbour");
    put(mobi_head, 60, "BOOKMOBI");
    const bytes_t mobi = with_footer(mobi_head, 8000, mobi_footer, 26);
    const bytes_t hr9 = hr9_file();
    const struct {
        const char *what;
        final_check_t final_check;
        bytes_t file;
    } cases[] = {
        {"mobi", final_check_mobi, mobi},
        {"cwk", final_check_cwk, cwk_file()},
        {"hr9", final_check_hr9, hr9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Record r;
        Written w(r.f, then_junk(c.file, 7000));
        c.final_check(r.f);
        EXPECT_EQ(c.file.size(), r->size);
    }
    // The genealogy file's signature starts with its footer's bytes: that is no end.
    Record r;
    Written w(r.f, bytes_t(hr9.begin(), hr9.begin() + 3000));
    final_check_hr9(r.f);
    EXPECT_EQ(0u, r->size);
}

TEST(DocsDbEnds, NicknameFileRowsAndProperties)
{
    const bytes_t nk2 = nk2_file({{{31, 24}, {3, 0}, {258, 100}, {11, 0}}, {{1, 0}, {10, 0}, {31, 0}}, {}});
    Record r;
    accept(header_check_nk2, nk2, r);
    EXPECT_EQ(&final_check_nk2, r->final_check);
    {
        Written w(r.f, then_junk(nk2));
        r->offset_error = 7;
        final_check_nk2(r.f);
        EXPECT_EQ(nk2.size(), r->size);
        EXPECT_EQ(0u, r->offset_error);
    }
    // Cut inside its second row: the read that failed is the error offset.
    const size_t cut = 16 + 4 + 16 + 4 + 24 + 16 + 16 + 4 + 100 + 16 + 4 + 10;
    Record short_one;
    {
        Written w(short_one.f, bytes_t(nk2.begin(), nk2.begin() + cut));
        final_check_nk2(short_one.f);
        EXPECT_EQ(0u, short_one->size);
        EXPECT_EQ(cut - 10, short_one->offset_error);
    }
}

TEST(DocsDbEnds, NicknameFileUnknownTypeIsLoggedAndRejected)
{
    const bytes_t nk2 = nk2_file({{{3, 0}, {0x40, 0}}});
    Record r;
    Written w(r.f, nk2);
    testsupport::LogCapture log;
    final_check_nk2(r.f);
    EXPECT_EQ(0u, r->size);
    EXPECT_NE(std::string::npos, log.text().find("nk2   entry 0040 size=? at 0x34\n")) << log.text();
}

TEST(DocsDbEnds, NicknameFileHostileCountsEnd)
{
    struct {
        const char *what;
        bytes_t bytes;
    } cases[] = {
        // Four thousand million rows, each with no properties: the walk ends at the
        // written file's end.
        {"rows", with(nk2_file({}), 8, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"properties", with(nk2_file({{}}), 16, {0xFF, 0xFF, 0xFF, 0xFF})},
        // A value length far past the file.
        {"value length", with(nk2_file({{{258, 4}}}), 16 + 4 + 16, {0xFF, 0xFF, 0xFF, 0xFF})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Record r;
        Written w(r.f, c.bytes);
        final_check_nk2(r.f);
        EXPECT_EQ(0u, r->size);
    }
}

} // namespace

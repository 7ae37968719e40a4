// The header checks of the mail-store, document, database and password-store modules:
// what each accepts and refuses, and what it sets (kind, sizes, time), called as the
// header search calls them on a buffer of the size the pass gives.
#include "docs_db_bytes.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/documents_mail.h"
#include "file_recovery/formats/format_modules.h"
#include "formats_test_util.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

// One header case. extension null means the check must return 0, and then min_size and
// expected_size are not compared; both default to 0.
struct header_case_t {
    const char *what;
    header_check_t check;
    bytes_t head;
    const char *extension; // null: refused
    uint64_t min_size = 0;
    uint64_t expected_size = 0;
};

// Each case gets a fresh record in progress, which belongs to no format, and an empty result
// record of blocksize, so no case sees another case's state.
void expect_cases(const std::vector<header_case_t> &cases, uint32_t blocksize = 4096)
{
    for (const header_case_t &c : cases) {
        SCOPED_TRACE(c.what);
        Record in_progress;
        Record got(blocksize);
        const int r = check(c.check, c.head, in_progress.f, got.f);
        if (c.extension == nullptr) {
            EXPECT_EQ(0, r);
            continue;
        }
        ASSERT_EQ(1, r);
        EXPECT_EQ(std::string(c.extension), got->extension);
        EXPECT_EQ(c.min_size, got->min_size);
        EXPECT_EQ(c.expected_size, got->expected_size);
    }
}

// A zero buffer of size bytes, 64 by default, with each part put at its offset in order, so a
// later part overwrites an earlier one where they overlap.
bytes_t bytes_with(std::initializer_list<std::pair<size_t, bytes_t>> parts, size_t size = 64)
{
    bytes_t b(size, 0);
    for (const auto &p : parts)
        put(b, p.first, p.second);
    return b;
}
// Keeps zero bytes only when s holds them; for that the callers build s with std::string(literal,
// n).
bytes_t text(const std::string &s)
{
    return bytes_t(s.begin(), s.end());
}
// The bytes of a literal, zero bytes inside included.
template <size_t N> bytes_t raw(const char (&s)[N])
{
    return bytes_t(s, s + N - 1);
}
// The first n bytes of b; n must not exceed b's size.
bytes_t cut(const bytes_t &b, size_t n)
{
    return bytes_t(b.begin(), b.begin() + static_cast<long>(n));
}

TEST(DocsDbHeader, MailStoresAndDocuments)
{
    // 5 GiB is above 32 bits, so a truncated 64-bit end would show.
    const uint64_t big = 5ull << 30;
    // The bounds below mark the edges of each check. A 32-bit pst needs an end of at least 461 and
    // a 64-bit one at least 513. A dbx needs 128. A sized wpd needs an area of at least 24 and a
    // length not below its area, while an unsized one takes its area as min_size. A psf expects
    // data plus 272, so 0xFFFFFFFF of data gives 0xFFFFFFFF + 272 with no wrap.
    expect_cases({
        {"pst 32-bit end 460", header_check_pst, pst_head(true, 460), nullptr},
        {"pst 32-bit end 461", header_check_pst, pst_head(true, 461), "pst", 0, 461},
        {"pst 64-bit end 512", header_check_pst, pst_head(false, 512), nullptr},
        {"pst 64-bit end 513", header_check_pst, pst_head(false, 513), "pst", 0, 513},
        // The 64-bit layout's end is kept whole above 4 GiB.
        {"pst 64-bit end 5 GiB", header_check_pst, pst_head(false, big), "pst", 0, big},
        {"pst 32-bit reads only 32 bits", header_check_pst, with(pst_head(true, 0x1000), 184, {0, 0, 0, 0, 1}), "pst",
         0, 0x1000},
        {"dbx 127", header_check_dbx, with(dbx_file(128), 124, {127, 0, 0, 0}), nullptr},
        {"dbx 128", header_check_dbx, dbx_file(128), "dbx", 0, 128},
        {"wab", header_check_wab, wab_magic_bytes(), "wab"},
        {"wpd sized", header_check_wpd, wpd_head(0x0A, 2, 1, 24, 9000), "wpd", 0, 9000},
        {"wpd sized, area 23", header_check_wpd, wpd_head(0x0A, 2, 1, 23, 9000), nullptr},
        {"wpd sized, length below area", header_check_wpd, wpd_head(0x0A, 2, 1, 0x200, 0x1FF), nullptr},
        {"wpd 0A/2 byte 11 zero", header_check_wpd, wpd_head(0x0A, 2, 0, 0x200, 0), "wpd", 0x200},
        {"wpd 0A/0", header_check_wpd, wpd_head(0x0A, 0, 0, 20, 0), "wpd", 20},
        {"wpd 0A/0 area 19", header_check_wpd, wpd_head(0x0A, 0, 0, 19, 0), nullptr},
        {"wpd 2C/4", header_check_wpd, wpd_head(0x2C, 4, 0, 0x100, 0), "wpd", 0x100},
        {"wpd 2C/5", header_check_wpd, wpd_head(0x2C, 5, 0, 0x100, 0), nullptr},
        {"wpd 0A/1", header_check_wpd, wpd_head(0x0A, 1, 0, 0x100, 0), nullptr},
        {"wpd unknown type", header_check_wpd, wpd_head(0x0B, 2, 0, 0x100, 0), nullptr},
        {"qxd", header_check_qxd, text("XPR3\x01\x02"), "qxd", 4},
        {"qxp little-endian", header_check_qxd, bytes_with({{2, text("IIXPR3")}}), "qxp", 8},
        {"qxp big-endian", header_check_qxd, bytes_with({{2, text("MMXPR3")}}), "qxp", 8},
        {"qxp other order", header_check_qxd, bytes_with({{2, text("IMXPR3")}}), nullptr},
        {"cwk", header_check_cwk, cwk_file(), "cwk"},
        {"cwk 16 set", header_check_cwk, with(cwk_file(), 16, {1}), nullptr},
        {"cwk 20 not 1", header_check_cwk, with(cwk_file(), 20, {0, 2}), nullptr},
        {"nsf", header_check_nsf, bytes_with({{0, {0x1A, 0, 0, 4, 0, 0}}, {16, {0x25, 0x85}}}), "nsf"},
        {"nsf other kind", header_check_nsf, bytes_with({{0, {0x1A, 0, 0, 4, 0, 0}}, {16, {0x25, 0x86}}}), nullptr},
        {"wks", header_check_wks, {0, 0, 2, 0, 4, 4, 6, 0, 8, 0}, "wks"},
        {"wk4", header_check_wks, {0, 0, 0x1A, 0, 2, 0x10, 4, 0}, "wk4"},
        {"psf", header_check_psf, psf_file(1000), "psf", 0, 1272},
        {"psf 4 GiB data", header_check_psf, with(psf_file(16), 28, {0xFF, 0xFF, 0xFF, 0xFF}), "psf", 0,
         0xFFFFFFFFull + 272},
    });
}

// The same psf head is refused only while a psf file is in progress; while a pst is in progress it
// starts a new file.
TEST(DocsDbHeader, PrintShopInPrintShopIsRefused)
{
    Record in_progress;
    in_progress.of(&format_psf);
    Record got;
    EXPECT_EQ(0, check(header_check_psf, psf_file(100), in_progress.f, got.f));
    in_progress.of(&format_pst);
    EXPECT_EQ(1, check(header_check_psf, psf_file(100), in_progress.f, got.f));
}

// The expected size is the newer master page's page count times 4096. The newer page is the one
// with the higher sequence number at 264, and a tie goes to the second. Only that page's count and
// the byte order (1 or 2) are checked.
TEST(DocsDbHeader, InDesignTakesTheNewerMasterPage)
{
    struct {
        const char *what;
        uint64_t first_sequence, second_sequence;
        uint32_t first_pages, second_pages;
        uint8_t byte_order;
        uint64_t expected; // 0: refused
    } cases[] = {
        {"second newer", 5, 7, 2, 9, 1, 9 * 4096},
        {"first newer", 8, 7, 3, 9, 2, 3 * 4096},
        {"tie: the second", 7, 7, 3, 9, 1, 9 * 4096},
        {"no pages", 5, 7, 9, 0, 1, 0},
        {"byte order 3", 5, 7, 9, 9, 3, 0},
        // The older page's flaws don't matter.
        {"older page without pages", 5, 7, 0, 4, 1, 4 * 4096},
        // 64 bits: pages x 4096 above 4 GiB.
        {"a million pages and more", 5, 7, 1, 0x200000, 1, 0x200000ull * 4096},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Two 4096-byte master pages, one after the other, make the 8192-byte head.
        bytes_t head = indd_master(c.first_sequence, c.first_pages, c.byte_order);
        put(head, 4096, indd_master(c.second_sequence, c.second_pages, c.byte_order));
        Record in_progress;
        Record got;
        const int r = check(header_check_indd, head, in_progress.f, got.f);
        ASSERT_EQ(c.expected != 0 ? 1 : 0, r);
        if (r == 1) {
            EXPECT_STREQ("indd", got->extension);
            EXPECT_EQ(c.expected, got->expected_size);
            // An accepted document always gets the object walk and the final check.
            EXPECT_EQ(&block_check_indd, got->block_check);
            EXPECT_EQ(&final_check_indd, got->final_check);
        }
    }
    // Without its second master page it is no document.
    Record in_progress;
    Record got;
    // A single master page of 4096 bytes is refused.
    EXPECT_EQ(0, check(header_check_indd, indd_master(5, 3), in_progress.f, got.f));
    // A whole document is refused as well when given 4096 + 200 as the last argument; that value
    // ends before the second page's sequence number at 4096 + 264.
    EXPECT_EQ(0, check(header_check_indd, indd_file(3, {}), in_progress.f, got.f, 4096 + 200));
}

TEST(DocsDbHeader, RegistriesAndBrowserData)
{
    // 0xFFFFFFFE as the data offset lies far past any buffer, so there is no RGDB to find there.
    bytes_t creg_far = creg_head(0xFFFFFFFE);
    bytes_t creg_near = creg_head(40);
    put(creg_near, 40, "RGDB");
    bytes_t urlcache = text(std::string("Client UrlCache MMF Ver 5.2") + '\0');
    put_le32(urlcache, 28, 0x8000);
    bytes_t urlcache_short = urlcache;
    // 31 is one below the 32 bytes the index's min_size takes, so this head is refused.
    put_le32(urlcache_short, 28, 31);
    const bytes_t visit = text("NFPKDDAT");
    const bytes_t browser = text("BrowserVisit");
    // A hive's expected size is its 4096-byte base block plus the bins' size, for example 4096 + 3
    // * 4096 = 4 * 4096. A broken checksum, or bins that are not whole 4096-byte pages, leaves the
    // hive accepted but with expected size 0.
    expect_cases({
        {"regf format 1", header_check_regf, regf_head(0, 1), "reg", 4096},
        {"regf format 2", header_check_regf, regf_head(0, 2), nullptr},
        // The base block and its bins, when the block's checksum holds.
        {"regf 3 bins", header_check_regf, regf_hive(3 * 4096), "reg", 4096, 4 * 4096},
        {"regf checksum broken", header_check_regf, regf_hive(3 * 4096, false), "reg", 4096, 0},
        {"regf bins not whole pages", header_check_regf, regf_hive(3 * 4096 - 16), "reg", 4096, 0},
        {"creg data in the buffer", header_check_creg, creg_near, "reg", 4096},
        {"creg no RGDB there", header_check_creg, creg_head(40), nullptr},
        {"creg offset past the buffer", header_check_creg, creg_far, nullptr},
        {"dat history", header_check_dat_history, text(std::string("0~") + std::string(6, '\0')), "dat", 8},
        {"dat cache index", header_check_dat_urlcache, urlcache, "dat", 32, 0x8000},
        {"dat cache index of 31 bytes", header_check_dat_urlcache, urlcache_short, nullptr},
        {"dat account data at 4", header_check_dat_visit4, bytes_with({{4, visit}, {48, browser}}), "dat", 60},
        {"dat account data at 10", header_check_dat_visit10, bytes_with({{10, visit}, {54, browser}}), "dat", 66},
        {"dat account data, no visit", header_check_dat_visit4, bytes_with({{4, visit}, {54, browser}}), nullptr},
    });
    // The expected size of the cache index stays within the format's maximum.
    put_le32(urlcache, 28, 0xF0000000);
    Record in_progress;
    Record got;
    ASSERT_EQ(1, check(header_check_dat_urlcache, urlcache, in_progress.f, got.f));
    // 0xF0000000 is cut down to the format's max_size.
    EXPECT_EQ(format_dat.max_size, got->expected_size);
}

// The time is seconds since 1970, rounded down: the 9999999 ticks beyond a whole second are
// dropped. A file time at or before 1970, or 0, gives time 0.
TEST(DocsDbHeader, HiveTimeComesFromTheFileTime)
{
    struct {
        uint64_t filetime;
        uint64_t time;
    } cases[] = {
        {116444736000000000ull + 1600000000ull * 10000000ull + 9999999, 1600000000}, // 2020-09-13 12:26:40
        {116444736000000000ull, 0},                                                  // 1970 itself
        {116444736000000000ull - 10000000ull, 0},                                    // before 1970
        {0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filetime);
        Record in_progress;
        Record got;
        ASSERT_EQ(1, check(header_check_regf, regf_head(c.filetime), in_progress.f, got.f));
        EXPECT_EQ(c.time, got->time);
    }
}

TEST(DocsDbHeader, Databases)
{
    const bytes_t queue = fixture_file("variants", "queue.db.gz");
    const bytes_t recno = fixture_file("variants", "recno.db.gz");
    // The queue with its first kept and next record numbers set (59 records to a page).
    auto queue_records = [&](uint32_t first, uint32_t next) {
        bytes_t b = queue;
        put_le32(b, 72, first);
        put_le32(b, 76, next);
        return b;
    };
    // Version 3 and a date of year byte, month and day at 1 to 3; the cases show which year bytes
    // pass (5, 26, 99, 100, 126) and which fail (50, 80, 200).
    auto dbf = [](uint8_t year, uint8_t month, uint8_t day) {
        bytes_t b(64, 0);
        put(b, 0, {0x03, year, month, day, 3, 0, 0, 0, 0x41, 0, 0x20, 0});
        return b;
    };
    bytes_t fp = {0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x05,
                  0x00, 0x02, 0x00, 0x02, 0xC0, 'H',  'B',  'A',  'M',  '7'};
    fp.resize(600, 0);
    put(fp, 525, "HBAM");
    // "Pro 12.0" at 542 is what turns fp7 into fp12.
    const bytes_t fp12 = [&] {
        bytes_t b = fp;
        put(b, 542, "Pro 12.0");
        return b;
    }();
    // The length 20 keeps the zero bytes inside the literal; a plain std::string would stop at the
    // first zero.
    const bytes_t jet = text(std::string("\0\1\0\0Standard Jet DB\0", 20));
    const bytes_t ace = text(std::string("\0\1\0\0Standard ACE DB\0", 20));
    bytes_t onecd = text("1CDBMSV8\x08");
    // The page count at 12 stays 0, so this head is refused; the cases below put it there.
    onecd.resize(16, 0);
    // The signature ends at 2510 + 6 = 2516. The value at 0 plus one is the expected size, so
    // 0x09D3 gives 2516, while 0x09D2 gives 2515, short of the signature, and is refused.
    bytes_t myo(2516, 0);
    put(myo, 2510, "FC!DEF");
    // Queue sizes are 1 + ceil((next - 1) / 59) pages of 4096. For example, next 61 gives 1 +
    // ceil(60 / 59) = 3 pages = 12288, whatever the first number is, and next 1 gives one page. A
    // first number above the next, or a zero record length or zero records to a page, gives no
    // expected size at all. The sqlite page size at 16 is big-endian, with 1 read as 65536. The
    // 1cd size is pages * 4096, up to max_size.
    expect_cases({
        {"MYI", header_check_myi, {0xFE, 0xFE, 7, 1}, "MYI"},
        {"frm", header_check_mysql_frm, {0xFE, 1, 10, 9, 3, 0}, "frm"},
        {"frm version 11", header_check_mysql_frm, {0xFE, 1, 11, 9, 3, 0}, nullptr},
        {"frm type 8", header_check_mysql_frm, {0xFE, 1, 7, 8, 3, 0}, nullptr},
        {"frm byte 5 set", header_check_mysql_frm, {0xFE, 1, 7, 9, 3, 1}, nullptr},
        {"dbf 1999", header_check_dbf, dbf(99, 12, 31), "dbf"},
        {"dbf year byte 100 (2000)", header_check_dbf, dbf(100, 1, 1), "dbf"},
        {"dbf 2026", header_check_dbf, dbf(126, 6, 15), "dbf"},
        {"dbf year byte 5 (2005 modulo 100)", header_check_dbf, dbf(5, 1, 1), "dbf"},
        {"dbf year byte 26 (2026 modulo 100)", header_check_dbf, dbf(26, 12, 14), "dbf"},
        {"dbf year byte 80", header_check_dbf, dbf(80, 1, 1), nullptr},
        {"dbf year byte 200", header_check_dbf, dbf(200, 1, 1), nullptr},
        {"dbf year byte 50", header_check_dbf, dbf(50, 1, 1), nullptr},
        {"dbf month 13", header_check_dbf, dbf(99, 13, 1), nullptr},
        {"dbf day 0", header_check_dbf, dbf(99, 1, 0), nullptr},
        {"dbf reserved byte 20 set", header_check_dbf, with(dbf(99, 1, 1), 20, {1}), nullptr},
        {"dbf reserved byte 31 set", header_check_dbf, with(dbf(99, 1, 1), 31, {1}), nullptr},
        {"mdf", header_check_mdf, sqlserver_head(1), "mdf"},
        {"ldf", header_check_ldf, sqlserver_head(2), "ldf"},
        {"mdf on a log", header_check_mdf, sqlserver_head(2), nullptr},
        {"ldf on data", header_check_ldf, sqlserver_head(1), nullptr},
        {"mdf byte 10 set", header_check_mdf, with(sqlserver_head(1), 10, {1}), nullptr},
        {"mdf byte 24 not 63", header_check_mdf, with(sqlserver_head(1), 24, {0x62}), nullptr},
        {"Jet", header_check_access, jet, "mdb"},
        {"ACE", header_check_access, ace, "accdb"},
        {"Access other engine", header_check_access, text(std::string("\0\1\0\0Standard XYZ DB\0", 20)), nullptr},
        {"fp7", header_check_fp7, fp, "fp7", 4096},
        {"fp12", header_check_fp7, fp12, "fp12", 4096},
        {"fp7 without HBAM at 525", header_check_fp7, with(fp, 525, {'h'}), nullptr},
        {"1cd no pages", header_check_1cd, onecd, nullptr},
        {"1cd 3 pages", header_check_1cd, with(onecd, 12, {3}), "1cd", 0, 3 * 4096},
        // Above 1048575 pages the product passes 32 bits.
        {"1cd 1048576 pages", header_check_1cd, with(onecd, 12, {0, 0, 0x10}), "1cd", 0, 1ull << 32},
        // Past what the format can hold: its maximum size.
        {"1cd the most pages", header_check_1cd, with(onecd, 12, {0xFF, 0xFF, 0xFF, 0xFF}), "1cd", 0,
         format_1cd.max_size},
        {"myo 2516 bytes", header_check_myo, with(myo, 0, {0xD3, 0x09}), "myo", 0, 2516},
        {"myo 2515 bytes", header_check_myo, with(myo, 0, {0xD2, 0x09}), nullptr},
        {"myo 4 GiB: no wrap", header_check_myo, with(myo, 0, {0xFF, 0xFF, 0xFF, 0xFF}), "myo", 0, 1ull << 32},
        {"dmp", header_check_dmp, raw("\x03\x00\x01" "EXPORT:V10.02.01"), "dmp"},
        {"dmp no version digit", header_check_dmp, raw("\x03\x00\x01" "EXPORT:Vx"), nullptr},
        {"sqlite page 1 (65536)", header_check_sqlite, text(std::string("SQLite format 3\0\0\1", 18)), "sqlite", 100},
        {"sqlite page 512", header_check_sqlite, text(std::string("SQLite format 3\0\2\0", 18)), "sqlite", 100},
        {"sqlite page 32768", header_check_sqlite, text(std::string("SQLite format 3\0\x80\0", 18)), "sqlite", 100},
        {"sqlite page 1000", header_check_sqlite, text(std::string("SQLite format 3\0\x03\xE8", 18)), nullptr},
        {"sqlite page 256", header_check_sqlite, text(std::string("SQLite format 3\0\1\0", 18)), nullptr},
        {"sqlite page 0", header_check_sqlite, text(std::string("SQLite format 3\0\0\0", 18)), nullptr},
        {"db", header_check_db, bytes_with({{12, {0x61, 0x15, 6, 0, 9, 0, 0, 0}}}), "db", 20},
        // Queues: the pages reach the page of the last record given.
        {"db queue", header_check_db, queue, "db", 20, 8192},
        {"db queue, 59 records", header_check_db, queue_records(1, 60), "db", 20, 8192},
        {"db queue, 60 records", header_check_db, queue_records(1, 61), "db", 20, 12288},
        {"db queue, head records taken", header_check_db, queue_records(41, 61), "db", 20, 12288},
        {"db queue, empty", header_check_db, queue_records(1, 1), "db", 20, 4096},
        {"db queue, the largest record number", header_check_db, queue_records(1, 0xFFFFFFFF), "db", 20,
         (2 + (0xFFFFFFFFull - 2) / 59) * 4096},
        {"db queue in extents", header_check_db, with(queue, 92, {2}), "db", 20, 4096},
        // Fields no queue has: known by the signature alone.
        {"db queue, numbers wrapped", header_check_db, queue_records(41, 2), "db", 20},
        {"db queue, no record length", header_check_db, with(queue, 80, {0}), "db", 20},
        {"db queue, no records to a page", header_check_db, with(queue, 88, {0}), "db", 20},
        {"db queue, hash page type", header_check_db, with(queue, 25, {8}), "db", 20},
        {"db queue, page 1", header_check_db, with(queue, 8, {1}), "db", 20},
        {"db queue, pages of 1000 bytes", header_check_db, with(queue, 20, {0xE8, 0x03, 0, 0}), "db", 20},
        {"db btree magic, queue page type", header_check_db, with(recno, 25, {10}), "db", 20},
        {"db recno", header_check_db, recno, "db", 20, 8192},
        {"DB", header_check_DB, {0x19, 1, 0, 8, 2, 0x20}, "DB"},
        {"atd", header_check_atd, text("ABS0LUTEDATABASE"), "atd"},
        {"ahn", header_check_ahn, bytes_with({{0, text("dbf")}, {8, text("AHNENBLATT")}}), "ahn"},
        {"ahn not dbf", header_check_ahn, bytes_with({{0, text("dbg")}, {8, text("AHNENBLATT")}}), nullptr},
        {"qdf", header_check_qdf, {0xAC, 0x9E, 0xBD, 0x8F, 0, 0}, "qdf"},
        {"tax", header_check_tax, text("TTFN\x01\x01"), "tax"},
        {"sgcta", header_check_sgcta, text(std::string("CamBFile\1\0\0\0\0\0\0\0", 16)), "sgcta"},
        {"fdb", header_check_fdb, bytes_with({{5, {0, 0, 0, 0x5C, 0xA0, 0x83, 2}}}), "fdb"},
        {"imb", header_check_imb, text(std::string("\x01\0\0\0Incredimail ", 16)), "imb", 16},
    });
}

TEST(DocsDbHeader, FinanceMailAndPasswordStores)
{
    bytes_t qbw(128, 0);
    put(qbw, 4, {0x56, 0, 0, 0});
    put_le32(qbw, 52, 8);
    // The value 8 at 52 gives 9 * 1024, and 0xFFFFFFFF gives max_size. Each of the four letters of
    // "MAUI" at 96 is checked on its own.
    put(qbw, 96, "MAUI");
    bytes_t qbw2(2200, 0);
    put(qbw2, 20, {0x5E, 0xBA, 0x7A, 0xDA});
    put(qbw2, 2170, "Sybase");
    bytes_t qbb(64, 0);
    put(qbb, 0, {0x45, 0x86, 0, 0, 6, 0, 2, 0, 1, 0});
    // The expected size comes straight from the value at 55.
    put_le32(qbb, 55, 123456);
    // The version at 4 must be 1 or 2, and bytes 5 and 10 must be zero.
    auto rlv = [](uint8_t version, uint8_t b5, uint8_t b10) {
        return bytes_t{'r', 'v', 'l', 0, version, b5, 0, 0, 0, 0, b10, 0};
    };
    // An ab record's big-endian length at 4 is the expected size. Kinds 0x1A and 0x0A are
    // accepted, 0x1B is refused, byte 3 must be zero and a length of 7 is refused.
    expect_cases({
        {"qbb", header_check_qbb, qbb, "qbb", 0, 123456},
        {"qbw", header_check_qbw, qbw, "qbw", 0, 9 * 1024},
        {"qbw M", header_check_qbw, with(qbw, 96, {'N'}), nullptr},
        {"qbw A", header_check_qbw, with(qbw, 97, {'a'}), nullptr},
        {"qbw U", header_check_qbw, with(qbw, 98, {'V'}), nullptr},
        {"qbw I", header_check_qbw, with(qbw, 99, {0}), nullptr},
        {"qbw the most pages", header_check_qbw, with(qbw, 52, {0xFF, 0xFF, 0xFF, 0xFF}), "qbw", 0,
         format_qbb.max_size},
        {"qbw server kind", header_check_qbw2, qbw2, "qbw"},
        {"qbw server kind, other server", header_check_qbw2, with(qbw2, 2170, {'s'}), nullptr},
        {"nk2", header_check_nk2, nk2_file({}), "nk2"},
        {"kdb", header_check_kdb, {3, 0xD9, 0xA2, 0x9A, 0x65, 0xFB, 0x4B, 0xB5}, "kdb", 124},
        {"kdbx", header_check_kdbx, {3, 0xD9, 0xA2, 0x9A, 0x67, 0xFB, 0x4B, 0xB5}, "kdbx", 124},
        {"rlv 1", header_check_rlv, rlv(1, 0, 0), "rlv", 28},
        {"rlv 2", header_check_rlv, rlv(2, 0, 0), "rlv", 28},
        {"rlv 3", header_check_rlv, rlv(3, 0, 0), nullptr},
        {"rlv byte 5", header_check_rlv, rlv(1, 1, 0), nullptr},
        {"rlv byte 10", header_check_rlv, rlv(1, 0, 1), nullptr},
        {"wallet", header_check_wallet, {0xBA, 'W', 'A', 'L', 'L', 'E', 'T', 0}, "wallet"},
        {"ab", header_check_ab, ab_record(100), "ab", 0, 100},
        {"ab other kind", header_check_ab, ab_record(100, 0x0A), "ab", 0, 100},
        {"ab kind 0x1B", header_check_ab, ab_record(100, 0x1B), nullptr},
        {"ab byte 3 set", header_check_ab, with(ab_record(100), 3, {1}), nullptr},
        {"ab length 7", header_check_ab, ab_record(7), nullptr},
    });
}

TEST(DocsDbHeader, ObjectDatabaseWalksOnlyInBlocksThatHoldARecordHead)
{
    const bytes_t fs = fs_file({100, 200});
    Record in_progress;
    Record got(4096);
    ASSERT_EQ(1, check(header_check_fs, fs, in_progress.f, got.f));
    // Only the 4-byte "FS21" magic is counted; the block check then adds each record it walks.
    EXPECT_EQ(4u, got->expected_size);
    EXPECT_EQ(&block_check_fs, got->block_check);
    // A 16-byte block cannot hold a record's 23-byte head (tid, length, status and six more
    // bytes), so no walk is set and the expected size stays 0.
    Record small(16);
    ASSERT_EQ(1, check(header_check_fs, fs, in_progress.f, small.f));
    EXPECT_EQ(0u, small->expected_size);
    EXPECT_EQ(nullptr, small->block_check);
    // The first record's length at 4 + 8 and its status at 4 + 16 are broken here: a length of 14
    // is below the head's 23 bytes, and 'x' is no status the check takes.
    for (const bytes_t &bad : {with(fs, 12, {0, 0, 0, 0, 0, 0, 0, 14}), with(fs, 20, {'x'})}) {
        Record refused(4096);
        EXPECT_EQ(0, check(header_check_fs, bad, in_progress.f, refused.f));
    }
}

TEST(DocsDbHeader, ExchangeHeaderPageCopyStartsNoFile)
{
    const bytes_t edb = bytes_with({{4, {0xEF, 0xCD, 0xAB, 0x89, 0x20, 0x06, 0, 0}}});
    struct {
        const format_desc_t *in_progress;
        uint64_t size;
        int accepted;
    } cases[] = {{&format_edb, 4096, 0}, {&format_edb, 8192, 1}, {&format_edb, 512, 1}, {&format_sqlite, 4096, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        Record in_progress;
        in_progress.of(c.in_progress);
        in_progress->size = c.size;
        Record got;
        EXPECT_EQ(c.accepted, check(header_check_edb, edb, in_progress.f, got.f));
    }
    // A Navision database repeats its signature inside: nothing starts while one is open.
    const bytes_t fdb = bytes_with({{5, {0, 0, 0, 0x5C, 0xA0, 0x83, 2}}});
    Record open_fdb;
    open_fdb.of(&format_fdb);
    Record got;
    EXPECT_EQ(0, check(header_check_fdb, fdb, open_fdb.f, got.f));
}

TEST(DocsDbHeader, NavisionObjectsNeedTheProductMark)
{
    struct {
        const char *what;
        size_t navw, navnl; // 0: absent
        int accepted;
        // min_size is the later offset of the marks found; a mark that is absent does not count.
        uint64_t min_size;
    } cases[] = {
        {"NAVW at 300, NAVNL at 120", 300, 120, 1, 300},
        {"NAVNL at 400, NAVW at 120", 120, 400, 1, 400},
        {"NAVW alone", 77, 0, 1, 77},
        {"NAVNL alone", 0, 90, 1, 90},
        {"neither", 0, 0, 0, 0},
        // Only the buffer is searched: a mark that starts in it but runs past is absent.
        {"NAVNL cut at the buffer's end", 0, 65533, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bytes_t b = text("Table 18 Customer\r\n{\r\n  OBJECT-PROPERTIES\r\n");
        // The text is padded with spaces to 65536 bytes; put may then grow the buffer, as NAVNL at
        // 65533 does to 65538, so the second resize cuts it back and the mark runs past the end.
        b.resize(65536, ' ');
        if (c.navw != 0)
            put(b, c.navw, "NAVW17.00");
        if (c.navnl != 0)
            put(b, c.navnl, "NAVNL");
        b.resize(65536);
        Record in_progress;
        Record got;
        ASSERT_EQ(c.accepted, check(header_check_fob, b, in_progress.f, got.f));
        if (c.accepted == 1) {
            EXPECT_STREQ("fob", got->extension);
            EXPECT_EQ(c.min_size, got->min_size);
        }
    }
    // fob_memmem returns the offset of the first match, or -1. A haystack one byte too short, a
    // needle longer than the haystack and an empty needle all give -1.
    const uint8_t hay[] = {'a', 'N', 'A', 'V', 'W'};
    EXPECT_EQ(1, fob_memmem(hay, sizeof(hay), "NAVW", 4));
    EXPECT_EQ(-1, fob_memmem(hay, 4, "NAVW", 4));
    EXPECT_EQ(-1, fob_memmem(hay, sizeof(hay), "NAVWX", 6));
    EXPECT_EQ(-1, fob_memmem(hay, sizeof(hay), "", 0));
}

// Header buffers cut short right after the signature: every check reads only inside.
TEST(DocsDbHeader, ShortBuffersAreRefusedWithoutOverRead)
{
    const struct {
        header_check_t check;
        bytes_t head;
    } cases[] = {
        {header_check_pst, text("!BDN")},
        {header_check_dbx, {0xCF, 0xAD, 0x12, 0xFE}},
        {header_check_indd, indd_master(5, 3)},
        {header_check_wpd, {0xFF, 'W', 'P', 'C', 0x20, 0, 0, 0, 1, 0x0A, 2}},
        {header_check_cwk, raw("\x06\x07\xE1\x00" "BOBO")},
        {header_check_psf, bytes_with({{12, text("PSD5RDOC")}}, 20)},
        {header_check_regf, text("regf")},
        {header_check_creg, raw("CREG\0\0\0\0\x0A\0\0\0")},
        {header_check_dat_urlcache, text(std::string("Client UrlCache MMF Ver 5.2") + '\0')},
        {header_check_dat_visit10, bytes_with({{10, text("NFPKDDAT")}}, 18)},
        {header_check_mysql_frm, {0xFE, 1, 7, 9}},
        {header_check_dbf, {0x03, 99, 1, 1}},
        {header_check_mdf, cut(sqlserver_head(1), 27)},
        {header_check_fp7, text(std::string("\0\1\0\0\0\2\0\1\0\5\0\2\0\2\xC0HBAM7", 20))},
        {header_check_1cd, text("1CDBMSV8\x08")},
        {header_check_myo, bytes_with({{2510, text("FC!DEF")}}, 2514)},
        {header_check_dmp, raw("\x03\x00\x01" "EXPORT:V")},
        {header_check_fs, text("FS21\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x40")},
        {header_check_qbb, {0x45, 0x86, 0, 0, 6, 0, 2, 0, 1, 0}},
        {header_check_qbw, bytes_with({{4, {0x56, 0, 0, 0}}}, 99)},
        {header_check_qbw2, bytes_with({{20, {0x5E, 0xBA, 0x7A, 0xDA}}}, 2175)},
        {header_check_sqlite, text(std::string("SQLite format 3\0\x10", 17))},
        {header_check_ahn, bytes_with({{0, text("dbf")}, {8, text("AHNENBLAT")}}, 17)},
        {header_check_rlv, text(std::string("rvl\0\1\0\0\0\0\0\0", 11))},
        {header_check_ab, {'L', 'J', 0x1A, 0, 0, 0, 0}},
        {header_check_imb, text(std::string("\x01\0\0\0Incredi", 11))},
        {header_check_fdb, bytes_with({{5, {0, 0, 0, 0x5C, 0xA0, 0x83}}}, 11)},
    };
    for (const auto &c : cases) {
        // The buffer is exactly the bytes given: a read past them trips the sanitizer.
        bytes_t exact = c.head;
        Record in_progress;
        Record got;
        // Each head stops before a field its check needs. For example, the myo buffer of 2514
        // bytes ends the signature at "FC!D", and the dbx buffer holds 4 bytes while its size lies
        // at 124.
        EXPECT_EQ(0, c.check(exact.data(), uint32_t(exact.size()), 0, in_progress.f, got.f)) << exact.size();
    }
}

} // namespace

// Mail stores, documents, databases, registries and password stores carved out of
// filler as the carving pass does (block sizes 512 and 4096, random and zero filler),
// through the engine's header search and every enabled module. Files that say where
// they end are exported byte for byte; the others run on to the next file found (a
// JPEG laid after them), of which they are a prefix.
#include "docs_db_bytes.h"
#include "file_recovery/formats/format_modules.h"
#include "formats_test_util.h"
#include "jpeg_bytes.h"
#include "support/fixtures.h"
#include "support/format_harness.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

// Reads the fixture of that name with ".gz" added from the "docs-db" set; for example "book.mobi"
// reads "book.mobi.gz".
bytes_t docs_db(const std::string &name)
{
    return fixture_file("docs-db", name + ".gz");
}

// One carving case: a label for the trace, the bytes laid in filler, and the extension and format
// the result must report. time is the date the result must carry; it stays 0 except in the regf
// case of unended_files.
struct carve_case_t {
    std::string what;
    bytes_t data;
    const char *extension;
    const format_desc_t *format;
    uint64_t time = 0;
};

// Unlike a std::string built from the literal, this keeps zero bytes inside it and drops only the
// terminating one, so raw("PAP1\0\0") gives 6 bytes.
template <size_t N> bytes_t raw(const char (&s)[N])
{
    return bytes_t(s, s + N - 1);
}

// A file of size bytes: content with head over its start.
bytes_t file_of(const bytes_t &head, size_t size = 6000)
{
    // The seed is the head's length, so heads of different lengths lie over different content.
    return over_content(size, head, uint32_t(head.size()));
}

// In two groups: mail stores and documents; databases and the other data files.
std::vector<std::vector<carve_case_t>> sized_files()
{
    // The value at 28 is 9999, the file's whole size, so the carve must end there and not run on
    // to the JPEG after it.
    bytes_t urlcache = file_of(raw("Client UrlCache MMF Ver 5.2\0"), 9999);
    put_le32(urlcache, 28, 9999);
    // The literal puts 3 little-endian at 12, the page count; at 4096 bytes a page the file is
    // exactly 3 * 4096 bytes.
    bytes_t onecd = file_of(raw("1CDBMSV8\x08\0\0\0\x03\0\0\0"), 3 * 4096);
    bytes_t myo = file_of({}, 7777);
    // The value at 0 is one less than the size (7776 for 7777 bytes), as in the header test, where
    // 0x09D3 = 2515 gives an expected size of 2516.
    put_le32(myo, 0, 7776);
    put(myo, 2510, "FC!DEF");
    // The size at 55 matches the file's 9000 bytes.
    bytes_t qbb = file_of({0x45, 0x86, 0, 0, 6, 0, 2, 0, 1, 0}, 9000);
    put_le32(qbb, 55, 9000);
    bytes_t qbw = file_of({}, 9 * 1024);
    put(qbw, 4, {0x56, 0, 0, 0});
    // 8 at 52 is the value the header test reads as 9 * 1024 bytes, which is this file's size.
    put_le32(qbw, 52, 8);
    put(qbw, 96, "MAUI");
    // Type 0x0A, version 2 and byte 11 set make the check read the length at 20, here 8001, which
    // is the whole file.
    bytes_t wpd = file_of(wpd_head(0x0A, 2, 1, 0x100, 8001), 8001);
    return {{
        {"pst 32-bit", pst_file(true, 9001), "pst", &format_pst},
        {"pst 64-bit", pst_file(false, 9300), "pst", &format_pst},
        {"dbx", dbx_file(7001), "dbx", &format_pst},
        {"wpd", wpd, "wpd", &format_wpd},
        // Its JPEG thumbnail lies in the first 8 KiB, where no header is looked for.
        {"indd", indd_file(3, {3000, 1000}, jpeg_file({jpeg_app0_jfif()}, 16, 16, 1500)), "indd", &format_indd},
        {"psf", psf_file(6000), "psf", &format_psf},
        {"book.mobi", docs_db("book.mobi"), "mobi", &format_mobi},
        {"cwk", cwk_file(), "cwk", &format_cwk},
    }, {
        {"hr9", hr9_file(), "hr9", &format_hr9},
        {"dat cache index", urlcache, "dat", &format_dat},
        {"1cd", onecd, "1cd", &format_1cd},
        {"myo", myo, "myo", &format_myo},
        {"qbb", qbb, "qbb", &format_qbb},
        {"qbw", qbw, "qbw", &format_qbb},
        {"fs", fs_file({100, 5000, 30, 3000}), "fs", &format_fs},
        {"ab", ab_file({700, 8, 3000, 4100, 64}), "ab", &format_ab},
    }};
}

// The time passed to dated() is 0 in every case of sized_files.
void expect_exported_exactly(const carve_case_t &c)
{
    expect_carved_exactly(c.what, c.data, carve_expect_t(c.extension, c.format).dated(c.time));
}

// Each test takes one group so that a failure names the group; sized_files is rebuilt for each
// test.
TEST(DocsDbCarve, MailStoresAndDocumentsWithAnEndAreExportedExactly)
{
    const std::vector<std::vector<carve_case_t>> groups = sized_files();
    for (const carve_case_t &c : groups[0])
        expect_exported_exactly(c);
}

TEST(DocsDbCarve, DatabasesWithAnEndAreExportedExactly)
{
    const std::vector<std::vector<carve_case_t>> groups = sized_files();
    for (const carve_case_t &c : groups[1])
        expect_exported_exactly(c);
}

// In four groups: real files; documents, registries and browser data; databases;
// finance, mail and password stores.
std::vector<std::vector<carve_case_t>> unended_files()
{
    // Seconds since 1970, written below as a Windows file time: 100-nanosecond ticks since 1601,
    // with 116444736000000000 ticks to 1970. The carve must turn this back into hive_time.
    const uint64_t hive_time = 1600000000;
    bytes_t regf = file_of(regf_head(116444736000000000ull + hive_time * 10000000ull), 12000);
    // The data offset at 8 is 0x20, and "RGDB" is put there, because the header check refuses a
    // CREG head with no RGDB at its data offset.
    bytes_t creg = file_of(creg_head(0x20), 5000);
    put(creg, 0x20, "RGDB");
    // The same signature as fp5 but ending in "HBAM7", with "HBAM" again at 525; the fp7 header
    // check refuses a head without it.
    bytes_t fp7 = file_of(raw("\0\1\0\0\0\2\0\1\0\5\0\2\0\2\xC0HBAM7"), 9000);
    put(fp7, 525, "HBAM");
    // The same file plus "Pro 12.0" at 542, which makes the header check name it fp12.
    bytes_t fp12 = fp7;
    put(fp12, 542, "Pro 12.0");
    bytes_t qbw2 = file_of({}, 5000);
    // The signature at 20 and "Sybase" at 2170; a lowercase 's' there is refused.
    put(qbw2, 20, {0x5E, 0xBA, 0x7A, 0xDA});
    put(qbw2, 2170, "Sybase");
    // The Navision object needs "NAVW" or "NAVNL" within the header buffer; here "NAVW" comes from
    // the version list.
    bytes_t fob = file_of(raw("Table 18 Customer\r\n{\r\n  OBJECT-PROPERTIES\r\n  {\r\n"
                              "    Version List=NAVW17.00;\r\n"));
    // The two account-data variants keep "BrowserVisit" 44 bytes after "NFPKDDAT", at 4 and 48 or
    // at 10 and 54.
    bytes_t visit4 = file_of({});
    put(visit4, 4, "NFPKDDAT");
    put(visit4, 48, "BrowserVisit");
    bytes_t visit10 = file_of({});
    put(visit10, 10, "NFPKDDAT");
    put(visit10, 54, "BrowserVisit");
    bytes_t fdb = file_of({});
    put(fdb, 5, {0, 0, 0, 0x5C, 0xA0, 0x83, 2});
    bytes_t ahn = file_of(raw("dbf\0\x01\x02\x03\x04" "AHNENBLATT"));
    // The bytes at 16 pick the kind; 0x25 0x86 is refused.
    bytes_t nsf = file_of({0x1A, 0, 0, 4, 0, 0});
    put(nsf, 16, {0x25, 0x85});
    bytes_t db = file_of({});
    // The magic at 12 and the version 9 at 16 are those named in the case label.
    put(db, 12, {0x62, 0x31, 5, 0, 9, 0, 0, 0});
    return {{
        {"pspp.sav", docs_db("pspp.sav"), "sav", &format_sav},
        {"binary.plist", docs_db("binary.plist"), "plist", &format_plist},
        {"capture.pcap", docs_db("capture.pcap"), "pcap", &format_pcap},
        {"passwords.kdbx", docs_db("passwords.kdbx"), "kdbx", &format_kdbx},
    }, {
        {"wab", file_of(wab_magic_bytes()), "wab", &format_pst},
        {"wpd without a length", file_of(wpd_head(0x2C, 3, 0, 0x100, 0)), "wpd", &format_wpd},
        {"qxd", file_of(raw("XPR3\0\0\0\0")), "qxd", &format_qxd},
        {"qxp", file_of(raw("\0\0MMXPR3\0\0")), "qxp", &format_qxd},
        {"pap", file_of(raw("PAP1\0\0")), "pap", &format_pap},
        {"max", file_of(raw("ViGFk\0\0")), "max", &format_max},
        {"comicdoc", file_of(raw("fLmC0001\0\0")), "comicdoc", &format_comicdoc},
        {"nsf", nsf, "nsf", &format_nsf},
        {"wks", file_of({0, 0, 2, 0, 4, 4, 6, 0, 8, 0}), "wks", &format_wks},
        {"wk4", file_of({0, 0, 0x1A, 0, 2, 0x10, 4, 0}), "wk4", &format_wks},
        {"regf", regf, "reg", &format_reg, hive_time},
        {"creg", creg, "reg", &format_reg},
        {"dat history", file_of(raw("0~\0\0\0\0\0\0")), "dat", &format_dat},
        {"dat visits at 4", visit4, "dat", &format_dat},
        {"dat visits at 10", visit10, "dat", &format_dat},
    }, {
        {"MYI", file_of({0xFE, 0xFE, 7, 1}), "MYI", &format_myi},
        {"frm", file_of({0xFE, 1, 9, 9, 3, 0}), "frm", &format_myi},
        {"mdf", file_of(sqlserver_head(1)), "mdf", &format_mdf},
        {"ldf", file_of(sqlserver_head(2)), "ldf", &format_ldf},
        // Named by their bytes, counted under the format whose signature matched.
        {"mdb", file_of(raw("\0\1\0\0Standard Jet DB\0")), "mdb", &format_mdb},
        {"accdb", file_of(raw("\0\1\0\0Standard ACE DB\0")), "accdb", &format_accdb},
        {"fp5", file_of(raw("\0\1\0\0\0\2\0\1\0\5\0\2\0\2\xC0\0")), "fp5", &format_fp5},
        {"fp7", fp7, "fp7", &format_fp7},
        {"fp12", fp12, "fp12", &format_fp7},
        {"fbk", file_of(raw("TableData \0")), "fbk", &format_fbk},
        {"sqm", file_of(raw("MSQMx\0")), "sqm", &format_sqm},
        {"gam", file_of(raw("GAPP\x07\x02\0")), "gam", &format_gam},
        {"dmp", file_of(raw("\x03\0\x01" "EXPORT:V10.02.01\0")), "dmp", &format_dmp},
        {"qbw server kind", qbw2, "qbw", &format_qbb},
        {"nk2", nk2_file({{{31, 3000}, {3, 0}}, {{258, 2000}}}), "nk2", &format_nk2},
    }, {
        {"edb", file_of(raw("\x01\x02\x03\x04\xEF\xCD\xAB\x89\x20\x06\0\0")), "edb", &format_edb},
        {"DB", file_of(raw("\x19\x01\0\x08\x02\x20\0")), "DB", &format_DB},
        {"atd", file_of(raw("ABS0LUTEDATABASE\0")), "atd", &format_atd},
        {"ahn", ahn, "ahn", &format_ahn},
        {"qdf", file_of(raw("\xAC\x9E\xBD\x8F\0\0")), "qdf", &format_qdf},
        {"tax", file_of(raw("TTFN\x01\x01\0")), "tax", &format_tax},
        {"kdb", file_of(raw("\x03\xD9\xA2\x9A\x65\xFB\x4B\xB5\0")), "kdb", &format_kdb},
        {"rlv", file_of(raw("rvl\0\x02\0\x01\x02\x03\0\0\0")), "rlv", &format_rlv},
        {"wallet", file_of(raw("\xBAWALLET\0")), "wallet", &format_wallet},
        {"fob", fob, "fob", &format_fob},
        {"fdb", fdb, "fdb", &format_fdb},
        {"sgcta", file_of(raw("CamBFile\x01\0\0\0\0\0\0\0")), "sgcta", &format_sgcta},
        {"imb", file_of(raw("\x05\0\0\0Incredimail \0")), "imb", &format_imb},
        {"db, btree magic of version 9", db, "db", &format_db},
    }};
}

// Carves c with a JPEG two blocks after it: the file runs to the JPEG.
void expect_runs_to_next_file(const carve_case_t &c, const format_enable_t *enable)
{
    // enable is handed on as given: nullptr in the group tests, a table from defaults_and where a
    // format is switched on.
    testsupport::expect_runs_to_next_file(c.what, c.data, carve_expect_t(c.extension, c.format).dated(c.time),
                                          enable);
}

TEST(DocsDbCarve, RealFilesWithoutAnEndRunToTheNextFile)
{
    const std::vector<std::vector<carve_case_t>> groups = unended_files();
    for (const carve_case_t &c : groups[0])
        expect_runs_to_next_file(c, nullptr);
}

TEST(DocsDbCarve, DocumentsAndRegistriesRunToTheNextFile)
{
    const std::vector<std::vector<carve_case_t>> groups = unended_files();
    for (const carve_case_t &c : groups[1])
        expect_runs_to_next_file(c, nullptr);
}

TEST(DocsDbCarve, DatabasesRunToTheNextFile)
{
    const std::vector<std::vector<carve_case_t>> groups = unended_files();
    for (const carve_case_t &c : groups[2])
        expect_runs_to_next_file(c, nullptr);
}

TEST(DocsDbCarve, StoresRunToTheNextFile)
{
    const std::vector<std::vector<carve_case_t>> groups = unended_files();
    for (const carve_case_t &c : groups[3])
        expect_runs_to_next_file(c, nullptr);
}

TEST(DocsDbCarve, FormatsOffByDefaultWhenSwitchedOn)
{
    // The vector outlives the call that uses its data(), so the pointer stays valid during the
    // carve.
    const std::vector<format_enable_t> dta = defaults_and(&format_dta);
    expect_runs_to_next_file({"stata.dta", docs_db("stata.dta"), "dta", &format_dta}, dta.data());
    const std::vector<format_enable_t> dbf = defaults_and(&format_dbf);
    expect_runs_to_next_file({"table.dbf", docs_db("table.dbf"), "dbf", &format_dbf}, dbf.data());
    // Off, neither is found.
    for (const char *name : {"stata.dta", "table.dbf"}) {
        SCOPED_TRACE(name);
        // With no enable table passed, both formats stay off and neither fixture is accepted at
        // 512-byte blocks.
        EXPECT_FALSE(testsupport::carve_in_filler(docs_db(name), 512).accepted);
    }
}

TEST(DocsDbCarve, ExchangeDatabaseIsOneFileAcrossItsHeaderPageCopy)
{
    // The header page and its shadow copy at 4096, then the database's pages.
    bytes_t edb = file_of(raw("\x01\x02\x03\x04\xEF\xCD\xAB\x89\x20\x06\0\0"), 9 * 4096);
    put(edb, 4096, raw("\x05\x06\x07\x08\xEF\xCD\xAB\x89\x20\x06\0\0"));
    for (uint32_t bs : {512u, 4096u}) {
        SCOPED_TRACE(bs);
        const testsupport::carve_result_t r = testsupport::carve_in_filler(edb, bs);
        ASSERT_TRUE(r.accepted);
        // Exactly one result for each block size: the copy did not split the database in two.
        EXPECT_EQ(1u, r.all.size());
    }
}

} // namespace

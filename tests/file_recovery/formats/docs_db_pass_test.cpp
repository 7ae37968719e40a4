// A mail store, an e-book, a publishing document and two databases carved by the
// carving pass itself with the real format table, from a disk without a file system:
// each at its start with its kind; those that say where they end exported byte for
// byte, the others up to the next file.
#include "docs_db_bytes.h"
#include "jpeg_bytes.h"
#include "pass_placed.h"

#include <gtest/gtest.h>

using namespace fmttest;

namespace {

TEST(DocsDbPass, StoresAndDatabasesAtTheirStarts)
{
    std::vector<placed_file_t> placed = {
        {"pst", "pst", true, pst_file(false, 70001)},
        {"book.mobi", "mobi", true, fixture_file("docs-db", "book.mobi.gz")},
        {"indd", "indd", true, indd_file(4, {9000, 200}, jpeg_file({jpeg_app0_jfif()}, 16, 16, 1500))},
        {"sqlite-4096.sqlite", "sqlite", true, fixture_file("docs-db", "sqlite-4096.sqlite.gz")},
        {"passwords.kdbx", "kdbx", false, fixture_file("docs-db", "passwords.kdbx.gz")},
    };
    expect_pass_finds(placed);
}

} // namespace

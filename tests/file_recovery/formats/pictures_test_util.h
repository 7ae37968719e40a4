#pragma once
// The picture fixtures (tests/fixtures/pictures/, made by make/50-pictures.sh): read
// whole, gzip-compressed ones unpacked; carving one file through its checks.
#include "formats_test_util.h"

#include <string>

namespace fmttest {

inline bytes_t picture(const std::string &name)
{
    return fixture_file("pictures", name);
}

// Header check (which must accept), then the blocks through the record's block check;
// returns the last result and leaves the record for the caller.
inline int carve(header_check_t hc, const bytes_t &data, Record &rec, uint32_t bs)
{
    Record none;
    EXPECT_EQ(1, check(hc, data, none.f, rec.f));
    return feed(data, rec.f, bs);
}

} // namespace fmttest

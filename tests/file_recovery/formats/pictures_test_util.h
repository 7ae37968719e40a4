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

// The final check on a written copy of data, with the record's fields a header check
// would have set; returns the size it leaves.
inline uint64_t written_final_size(final_check_t fc, const bytes_t &data, uint64_t expected, uint64_t min_size = 0,
                                   const char *extension = nullptr)
{
    Record rec;
    Written w(rec.f, data);
    rec->expected_size = expected;
    rec->min_size = min_size;
    rec->extension = extension;
    fc(rec.f);
    return rec->size;
}

} // namespace fmttest

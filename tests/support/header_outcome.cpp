/*
 * Calls a format module's header check the way the header search does and gathers what it set on
 * the new record. run_header_check is the shared path; expect_head_case and expect_header_sets
 * compare its outcome with a table row, with nothing in progress, no detection flags and a
 * 512-byte block.
 */
#include "support/header_outcome.h"

#include <gtest/gtest.h>

namespace testsupport {

header_outcome_t run_header_check(header_check_t hc, const std::vector<uint8_t> &head,
                                  const carved_file_t *in_progress, uint32_t detection, uint32_t blocksize,
                                  size_t buffer)
{
    // The head is copied into an allocation of exactly buffer bytes, so a check that reads past it
    // reads outside this vector.
    const std::vector<uint8_t> b = header_buffer(head, buffer);
    // none is handed over when in_progress is null; n is the new record the check fills, sized to
    // the block size.
    Record none;
    Record n(blocksize);
    header_outcome_t o;
    o.result = hc(b.data(), static_cast<uint32_t>(b.size()), detection, in_progress != nullptr ? in_progress : none.f,
                  n.f);
    // Only a return of exactly 1 counts as accepted; otherwise every field past result keeps its
    // default.
    o.accepted = o.result == 1;
    if (o.accepted) {
        // A null extension becomes an empty string, since a std::string can't be built from a null
        // pointer.
        o.extension = n->extension != nullptr ? n->extension : "";
        o.expected_size = n->expected_size;
        o.min_size = n->min_size;
        o.time = n->time;
        o.has_block_check = n->block_check != nullptr;
        o.has_final_check = n->final_check != nullptr;
        o.has_rename = n->rename != nullptr;
        o.block_check = n->block_check;
        o.final_check = n->final_check;
    }
    return o;
}

void expect_head_case(const head_case_t &c)
{
    SCOPED_TRACE(c.what);
    const header_outcome_t o = run_header_check(c.hc, c.head, nullptr, 0, 512);
    EXPECT_EQ(c.accepted, o.accepted);
    if (o.accepted) {
        EXPECT_EQ(c.extension, o.extension);
        EXPECT_EQ(c.expected_size, o.expected_size);
    }
}

header_outcome_t expect_header_sets(const header_sets_t &c)
{
    const header_outcome_t o = run_header_check(c.check, c.head, nullptr, 0, 512);
    // A row with an extension expects exactly 1, and a row without one expects exactly 0, so any
    // other return fails either way.
    EXPECT_EQ(c.extension != nullptr ? 1 : 0, o.result);
    if (c.extension != nullptr && o.accepted) {
        EXPECT_EQ(c.extension, o.extension);
        EXPECT_EQ(c.expected_size, o.expected_size);
        EXPECT_EQ(c.min_size, o.min_size);
        EXPECT_EQ(c.time, o.time);
    }
    return o;
}

} // namespace testsupport

#pragma once
// What a format module's header check makes of a head, for the format tests: the
// records and buffer it is handed, its outcome (refused, or the new record's fields) and a table
// row of a hand-built head with what the check must make of it.
#include "file_recovery/carve/carved_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

// A carved-file record, empty or "in progress" with a format.
struct Record {
    carved_file_t *f;
    format_stat_t stat{};
    explicit Record(uint32_t blocksize = 512) : f(static_cast<carved_file_t *>(calloc(1, sizeof(carved_file_t))))
    {
        carved_file_reset(f);
        f->blocksize = blocksize;
    }
    ~Record() { free(f); }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
    Record &of(const format_desc_t *descriptor)
    {
        stat.descriptor = descriptor;
        f->stat = &stat;
        return *this;
    }
    carved_file_t *operator->() { return f; }
};

// The bytes at the start of a buffer of exactly size bytes (zeros after), as the
// header search hands a header check.
inline std::vector<uint8_t> header_buffer(const std::vector<uint8_t> &head, size_t size = 65536)
{
    std::vector<uint8_t> b(size, 0);
    memcpy(b.data(), head.data(), head.size() < size ? head.size() : size);
    return b;
}

// What a header check made of a head: refused, or the new record's fields.
struct header_outcome_t {
    int result = 0; // what the check returned
    bool accepted = false;
    std::string extension;
    uint64_t expected_size = 0;
    uint64_t min_size = 0;
    uint64_t time = 0;
    bool has_block_check = false;
    bool has_final_check = false;
    bool has_rename = false;
    block_check_t block_check = nullptr;
    final_check_t final_check = nullptr;
};

// The header check on head at the start of a buffer of buffer bytes (zeros after), as
// the header search calls it: the file in progress (an empty record when null), the
// detection flags and a new record of the block size.
header_outcome_t run_header_check(header_check_t hc, const std::vector<uint8_t> &head,
                                  const carved_file_t *in_progress, uint32_t detection, uint32_t blocksize,
                                  size_t buffer = 65536);

// A hand-built head and what its header check must make of it, with nothing in
// progress: accepted or refused, and when accepted the extension and expected size.
struct head_case_t {
    const char *what;
    header_check_t hc;
    std::vector<uint8_t> head;
    bool accepted;
    const char *extension;
    uint64_t expected_size;
};

void expect_head_case(const head_case_t &c);

// A head and the record fields its header check must set, with nothing in progress;
// a null extension: refused.
struct header_sets_t {
    const char *what;
    header_check_t check;
    std::vector<uint8_t> head;
    const char *extension;
    uint64_t expected_size = 0;
    uint64_t min_size = 0;
    uint64_t time = 0;
};

// Checks the row (the caller names it in a trace) and returns the outcome for what
// else the test asks of it.
header_outcome_t expect_header_sets(const header_sets_t &c);

} // namespace testsupport

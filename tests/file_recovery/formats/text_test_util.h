#pragma once
// Helpers of the text modules' tests: the text fixtures (gzip-compressed), byte
// strings from text, a header check through the real registration.
#include "file_recovery/carve/signature_index.h"
#include "formats_test_util.h"
#include "support/format_harness.h"

#include <string>

namespace fmttest {

// tests/fixtures/text/<name>.gz unpacked.
inline bytes_t text_fixture(const std::string &name)
{
    return fixture_file("text", name + ".gz");
}

inline bytes_t text(const std::string &s)
{
    return bytes_t(s.begin(), s.end());
}

// Only this format enabled, its signatures registered for the lifetime.
struct OnlyFormat {
    format_enable_t list[2];
    format_stat_t *stats;
    explicit OnlyFormat(const format_desc_t *d) : list{{1, d}, {0, nullptr}}, stats(register_enabled_formats(list)) {}
    ~OnlyFormat()
    {
        signature_index_free();
        free(stats);
    }
    OnlyFormat(const OnlyFormat &) = delete;
    OnlyFormat &operator=(const OnlyFormat &) = delete;
    // The header search of one block: 1 when a signature matched and its check took it.
    int find(const bytes_t &head, const carved_file_t *in_progress, carved_file_t *new_file, uint32_t detection = 0)
    {
        const bytes_t b = header_buffer(head);
        return signature_index_find(b.data(), static_cast<uint32_t>(b.size()), detection, in_progress, new_file) !=
                       nullptr
                   ? 1
                   : 0;
    }
};

// The header search of head with no file in progress, as a case expects it: refused
// when extension is null, else taken with that kind into out. True when taken.
inline bool found_as(OnlyFormat &only, const bytes_t &head, const char *extension, Record &out)
{
    Record none;
    const int r = only.find(head, none.f, out.f);
    if (extension == nullptr) {
        EXPECT_EQ(0, r);
        return false;
    }
    EXPECT_EQ(1, r);
    if (r != 1)
        return false;
    EXPECT_STREQ(extension, out->extension);
    return true;
}

} // namespace fmttest

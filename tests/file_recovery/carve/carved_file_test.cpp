/*
 * Checks the carved-record type and the found-file list: what carved_file_reset clears and keeps,
 * the category an extension maps to, the expected-size checks, and the name built from sector and
 * extension. Static asserts fix which module states may live in a record's room. The list tests
 * append copies with found_file_append, read them back and free them with found_list_free, whose
 * result is the number freed; the last test appends from one thread while another follows
 * found_file_list_next.
 */
#include "carve_test_util.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/found_file_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <type_traits>
#include <thread>

namespace {

TEST(CarvedFile, ResetEmptiesAllButLinkCategoryAndBlocksize)
{
    carved_file_t f;
    // Every byte starts as 0x5a, so any field the reset leaves alone fails the zero checks below;
    // link.next points at a marker to show the link is kept.
    memset(static_cast<void *>(&f), 0x5a, sizeof(f));
    list_head_t marker;
    f.link.next = &marker;
    f.category = 6;
    f.blocksize = 4096;
    carved_file_reset(&f);
    EXPECT_EQ(&marker, f.link.next);
    EXPECT_EQ(6u, f.category);
    EXPECT_EQ(4096u, f.blocksize);
    EXPECT_EQ('\0', f.name[0]);
    EXPECT_EQ(nullptr, f.stat);
    EXPECT_EQ(nullptr, f.handle);
    EXPECT_EQ(nullptr, f.extension);
    EXPECT_EQ(nullptr, f.descriptor);
    EXPECT_TRUE(list_is_empty(&f.location.link));
    EXPECT_EQ(0u, f.location.start + f.location.end + f.location.data);
    EXPECT_EQ(0u, f.time + f.size + f.min_size + f.expected_size + f.offset_ok + f.offset_error + f.extra +
                      f.saved_offset + f.saved_status + f.flags);
    EXPECT_TRUE(f.block_check == nullptr && f.final_check == nullptr && f.rename == nullptr);
}

TEST(CarvedFile, CategoryOfExtension)
{
    struct {
        const char *ext;
        uint32_t category;
    } cases[] = {{"jpg", 0}, {"png", 0}, {"gif", 0}, {"txt", 1}, {"mp3", 3}, {"mov", 4}, {"zip", 6},
                 {"rar", 6}, {"7z", 6},  {"JPG", 5}, {"jpeg", 5}, {"", 5},   {nullptr, 5}};
    for (auto &c : cases)
        EXPECT_EQ(c.category, found_file_category(c.ext)) << (c.ext ? c.ext : "(null)");
}

// The cases fit a block check that stops once size plus one block reaches the expected size (0 +
// 512 reaches 512, not 513); the exact final check keeps size only when it reaches expected,
// setting it to expected, else 0, while the truncating one only cuts a larger size down (8192 to
// 5000, 4096 stays).
TEST(CarvedFile, ExpectedSizeChecks)
{
    carved_file_t f;
    carved_file_reset(&f);
    struct {
        uint64_t size, expected;
        uint32_t blocksize;
        int block_result;
        uint64_t final_exact, final_truncate;
    } cases[] = {
        {0, 512, 512, DC_STOP, 0, 0},          // reached at the first block
        {0, 513, 512, DC_CONTINUE, 0, 0},
        {1000, 1001, 512, DC_STOP, 0, 1000},   // too small: rejected
        {1001, 1001, 512, DC_STOP, 1001, 1001},
        {8192, 5000, 4096, DC_STOP, 5000, 5000},
        {4096, 1 << 20, 4096, DC_CONTINUE, 0, 4096},
    };
    for (auto &c : cases) {
        f.size = c.size;
        f.expected_size = c.expected;
        EXPECT_EQ(c.block_result, block_check_expected_size(nullptr, 2 * c.blocksize, &f)) << c.size;
        final_check_expected_size(&f);
        EXPECT_EQ(c.final_exact, f.size) << c.size;
        // The exact check just changed size, so the truncating check gets the case's size again.
        f.size = c.size;
        final_check_truncate_expected(&f);
        EXPECT_EQ(c.final_truncate, f.size) << c.size;
    }
}

TEST(CarvedFile, NameFromSectorAndExtension)
{
    disk_dev_t disk{};
    disk.sector_size = 512;
    part_rec_t part{};
    part.part_offset = 32256;
    scan_params.disk = &disk;
    scan_params.partition = &part;
    // Names count sectors from the partition start: 32256 + 512 * 1234 gives 0001234; status 4
    // with an empty extension gives an "f" prefix, and a null extension under status 6 or 7 a "b"
    // prefix.
    struct {
        uint64_t start;
        const char *ext;
        uint32_t status;
        const char *name;
    } cases[] = {
        {32256, "jpg", 0, "0000000.jpg"},
        {32256 + 512 * 1234ull, "pdf", 4, "0001234.pdf"},
        {32256 + 512 * 5000000000ull, "mov", 4, "5000000000.mov"}, // past 2 TiB: no wrap
        {32256 + 512 * 7ull, "", 4, "f0000007"},
        {32256 + 512 * 7ull, nullptr, 6, "b0000007"},
        {32256 + 512 * 7ull, nullptr, 7, "b0000007"},
    };
    carved_file_t f;
    for (auto &c : cases) {
        carved_file_reset(&f);
        f.location.start = c.start;
        f.extension = c.ext;
        scan_params.status = c.status;
        carved_file_set_name(&f, &scan_params);
        EXPECT_STREQ(c.name, f.name);
    }
    // scan_params is shared, so its status, disk and partition go back to their empty values for
    // later tests.
    scan_params.status = 0;
    scan_params.disk = nullptr;
    scan_params.partition = nullptr;
}

// What a module keeps in a record's room must survive the byte copies records go
// through, and no record is copied by assignment.
struct plain_state_t {
    uint64_t cursor;
    uint32_t count;
};
struct owning_state_t {
    uint32_t count;
    owning_state_t(const owning_state_t &other) : count(other.count) {}
};
// One byte more than the room a record holds.
struct oversized_state_t {
    uint8_t bytes[CARVED_FILE_STATE_SIZE + 1];
};
static_assert(carved_file_state_fits<plain_state_t>());
static_assert(!carved_file_state_fits<owning_state_t>(), "a user-written copy is not a byte copy");
static_assert(!carved_file_state_fits<oversized_state_t>());
static_assert(!std::is_copy_constructible_v<carved_file_t> && !std::is_copy_assignable_v<carved_file_t>);

// A found copy ends right after its name's terminator; copying one back into a whole
// record reads no further (the address sanitizer watches the copy's heap block), for a
// short name and the longest one.
TEST(CarvedFile, FoundCopiesCopyBackAsFarAsTheyGo)
{
    // 11 is a short name; CARVED_FILE_NAME_SIZE - 1 puts the terminator in the name array's last
    // byte.
    for (size_t length : {size_t(11), size_t(CARVED_FILE_NAME_SIZE - 1)}) {
        SCOPED_TRACE(length);
        carved_file_t f{};
        carved_file_reset(&f);
        memset(f.name, 'n', length);
        f.name[length] = '\0';
        f.extension = "jpg";
        f.size = 4096;
        carved_file_state<plain_state_t>(&f)->cursor = 777;
        const carved_file_t *found = found_file_append(&f);
        carved_file_t back;
        // The 0x5a fill shows which fields the copy wrote.
        memset(static_cast<void *>(&back), 0x5a, sizeof(back));
        carved_file_copy(&back, found);
        EXPECT_EQ(std::string(length, 'n'), back.name);
        EXPECT_EQ(4096u, back.size);
        EXPECT_EQ(777u, carved_file_state<plain_state_t>(&back)->cursor);
        // The copy is the list's last node; freeing it returns 1 and leaves the list empty for the
        // next length.
        EXPECT_EQ(found, found_file_at(found_file_list.prev));
        EXPECT_EQ(1u, found_list_free());
    }
}

// One thread appends found copies while another follows the list; each copy is seen
// complete. Run under ThreadSanitizer too (scripts/test.sh).
TEST(FoundFileList, ReaderFollowsAProducerSafely)
{
    const uint32_t COUNT = 20000;
    format_desc_t desc{"jpg", "", 0, 0, 1, 1, nullptr};
    format_stat_t stat{0, 0, &desc};
    std::atomic<bool> done{false};
    std::thread producer([&] {
        // One record is reused for every append, so each copy must hold the values of its own
        // iteration.
        carved_file_t f;
        carved_file_reset(&f);
        f.stat = &stat;
        f.extension = desc.extension;
        for (uint32_t i = 0; i < COUNT; i++) {
            f.location.start = static_cast<uint64_t>(i) * 4096;
            f.size = i + 1;
            f.expected_size = 2 * (i + 1);
            snprintf(f.name, sizeof(f.name), "%07u.jpg", i);
            found_file_append(&f);
        }
        done.store(true, std::memory_order_release);
    });
    uint32_t seen = 0;
    // Reading starts at the list head, which stands for the position before the first copy.
    list_head_t *pos = &found_file_list;
    for (;;) {
        list_head_t *next = found_file_list_next(pos);
        if (next == &found_file_list) {
            // After done reads true, next is read again, because the producer may have appended
            // between the first read and its store; breaking at once could leave copies unread.
            if (done.load(std::memory_order_acquire) && found_file_list_next(pos) == &found_file_list)
                break;
            std::this_thread::yield();
            continue;
        }
        const carved_file_t *c = list_entry(next, carved_file_t, link);
        char name[32];
        snprintf(name, sizeof(name), "%07u.jpg", seen);
        ASSERT_STREQ(name, c->name);
        ASSERT_EQ(seen + 1u, c->size);
        ASSERT_EQ(2u * (seen + 1), c->expected_size);
        ASSERT_EQ(0u, c->category);
        ASSERT_STREQ("jpg", c->extension);
        pos = next;
        seen++;
    }
    producer.join();
    EXPECT_EQ(COUNT, seen);
    // Every copy the producer appended is freed, so the count equals COUNT.
    EXPECT_EQ(COUNT, found_list_free());
    EXPECT_TRUE(list_is_empty(&found_file_list));
}

} // namespace

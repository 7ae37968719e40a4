#include "app_test_util.h"

#include "app/preview_read.h"
#include "file_recovery/fs/fs_opener.h"
#include "file_recovery/partition/fs_types.h"
#include "support/fixtures.h"
#include "support/mem_disk.h"

namespace {

struct PreviewTest : apptest::ImageVolumeTest {
    // Records are never copied whole: the caller's record is filled in.
    static void record(carved_file_t *f, uint64_t start, uint64_t size, uint64_t expected)
    {
        carved_file_reset(f);
        f->location.start = start;
        f->size = size;
        f->expected_size = expected;
    }
};

// A carved picture read for the preview is the picture that was put there (the deleted
// file's bytes in the image's free space).
TEST_F(PreviewTest, FoundFileIsReadAsOneRun)
{
    const std::vector<uint8_t> gone = testsupport::read_file(testsupport::fixture_path("src/tree/Pictures/gone.jpg"));
    const int64_t at = apptest::find_bytes(image, gone);
    ASSERT_GT(at, 0);
    carved_file_t f{};
    record(&f, static_cast<uint64_t>(at), 4096, gone.size()); // the expected size wins
    uint64_t length = 0;
    uint8_t *data = ReadFoundFileToBuffer(&f, &length);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(gone, std::vector<uint8_t>(data, data + length));
    free(data);
}

// Lengths that are not read: nothing touches the disk and no buffer comes back.
TEST_F(PreviewTest, FoundFilesThatAreNotRead)
{
    struct {
        uint64_t size, expected;
    } cases[] = {
        {1000, PREVIEW_SIZE_LIMIT + 1}, // small, but announcing more than 50 MiB
        {0, 0},                         // neither size
        {1000, 1ull << 32},             // a length with an upper 32-bit half
        {PREVIEW_SIZE_LIMIT + 1, 0},
    };
    for (const auto &c : cases) {
        carved_file_t f{};
        record(&f, 0, c.size, c.expected);
        const uint64_t reads = testsupport::mem_disk_read_count(disk);
        uint64_t length = 7;
        EXPECT_EQ(nullptr, ReadFoundFileToBuffer(&f, &length)) << c.size << " " << c.expected;
        EXPECT_EQ(0u, length);
        EXPECT_EQ(reads, testsupport::mem_disk_read_count(disk));
    }
    // Exactly 50 MiB is read, as far as the volume goes.
    carved_file_t f{};
    record(&f, 0, PREVIEW_SIZE_LIMIT, 0);
    uint64_t length = 0;
    uint8_t *data = ReadFoundFileToBuffer(&f, &length);
    EXPECT_NE(nullptr, data);
    EXPECT_EQ(std::min<uint64_t>(PREVIEW_SIZE_LIMIT, image.size()), length);
    free(data);
}

// The pass is paused for the read and put back as it was.
TEST_F(PreviewTest, RunControlIsPutBackAsItWas)
{
    static int32_t during;
    static int32_t (*mem_pread)(disk_dev_t *, void *, uint32_t, uint64_t);
    mem_pread = disk->pread;
    disk->pread = [](disk_dev_t *d, void *b, uint32_t n, uint64_t o) {
        during = run_control_get(&scan_params);
        return mem_pread(d, b, n, o);
    };
    carved_file_t f{};
    record(&f, 0, 1024, 0);
    for (int32_t before : {RUN_CONTROL_RUN, RUN_CONTROL_PAUSE, RUN_CONTROL_STOP}) {
        scan_params.run_control.store(before);
        during = 99;
        uint64_t length = 0;
        free(ReadFoundFileToBuffer(&f, &length));
        EXPECT_EQ(before == RUN_CONTROL_STOP ? RUN_CONTROL_STOP : RUN_CONTROL_PAUSE, during);
        EXPECT_EQ(before, run_control_get(&scan_params));
    }
    disk->pread = mem_pread;
}

// A listed file goes through the context's copy into memory with no output folder; a
// buffer smaller than the file is refused before anything is copied.
TEST_F(PreviewTest, ListedEntryThroughTheCopyToMemory)
{
    static int calls;
    calls = 0;
    dir_ctx.copy_to_memory = [](disk_dev_t *, const part_rec_t *, dir_ctx_t *ctx, const file_entry_t *entry,
                                void *buffer) {
        calls++;
        EXPECT_STREQ("", ctx->output_folder);
        EXPECT_EQ(RUN_CONTROL_PAUSE, run_control_get(&scan_params));
        memset(buffer, 'x', entry->size);
        return 0;
    };
    file_entry_t entry{};
    char name[] = "/a.txt";
    entry.name = name;
    entry.size = 16;
    std::vector<uint8_t> buffer(16);
    EXPECT_EQ(0, ReadEntryToBuffer(&entry, buffer.data(), buffer.size()));
    EXPECT_EQ(std::vector<uint8_t>(16, 'x'), buffer);
    EXPECT_EQ(RUN_CONTROL_RUN, run_control_get(&scan_params));
    EXPECT_GT(0, ReadEntryToBuffer(&entry, buffer.data(), 15));
    EXPECT_EQ(1, calls);
}

// On NTFS the entry's own stream is read, bounded by the buffer's length; without the
// NTFS copy plugged in the read fails.
TEST_F(PreviewTest, NtfsEntryPassesTheEntryAndTheBufferLength)
{
    part.upart_type = UP_NTFS;
    static const file_entry_t *seen_entry;
    static uint64_t seen_size;
    ntfs_entry_ops.to_buffer = [](dir_ctx_t *, const file_entry_t *entry, void *, uint64_t size) {
        seen_entry = entry;
        seen_size = size;
        return 0;
    };
    file_entry_t entry{};
    char name[] = "/a.txt:stream";
    entry.name = name;
    entry.size = 100;
    std::vector<uint8_t> buffer(100);
    EXPECT_EQ(0, ReadEntryToBuffer(&entry, buffer.data(), buffer.size()));
    EXPECT_EQ(&entry, seen_entry);
    EXPECT_EQ(100u, seen_size);
    ntfs_entry_ops.to_buffer = nullptr;
    EXPECT_GT(0, ReadEntryToBuffer(&entry, buffer.data(), buffer.size()));
}

} // namespace

// What a file's copy to a file asks of the disk below the read cache: the clusters of a
// run in one read, nothing past the file, and a bad sector among them read at most twice
// however often the file is copied, every other byte exact.
#include "listing_support.h"

#include "file_recovery/disk/disk_cache.h"
#include "support/fixtures.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

// The device below the cache: every read recorded; reads touching the bad sector fail
// from it on (the bytes before it read).
struct device_t {
    int32_t (*inner)(disk_dev_t *, void *, uint32_t, uint64_t) = nullptr;
    std::vector<std::pair<uint64_t, uint32_t>> reads;
    uint64_t bad = UINT64_MAX; // byte offset of the bad sector
};
device_t device;

int32_t device_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    device.reads.emplace_back(offset, count);
    const int32_t got = device.inner(disk, buffer, count, offset);
    if (device.bad == UINT64_MAX || offset + count <= device.bad || offset >= device.bad + 512)
        return got;
    const uint32_t good = static_cast<uint32_t>(device.bad > offset ? device.bad - offset : 0);
    memset(static_cast<uint8_t *>(buffer) + good, 0xEE, count - good);
    return good == 0 ? -1 : static_cast<int32_t>(good);
}

size_t reads_touching(uint64_t from, uint64_t to)
{
    return static_cast<size_t>(std::count_if(device.reads.begin(), device.reads.end(), [&](const auto &r) {
        return r.first < to && from < r.first + r.second;
    }));
}

} // namespace

// Pictures/Sub/deep.bin (20,000 bytes: 10, 40 and 5 clusters) on volumes made by
// mkfs.fat and mkfs.exfat, copied as the export copies it, through the read cache.
TEST(CopyReads, AFileRunIsOneReadAndABadSectorInItIsReadAtMostTwice)
{
    const struct {
        const char *image;
        uint32_t upart_type;
    } cases[] = {{"fat16", 10}, {"fat32", 11}, {"exfat", 4}};
    const std::vector<uint8_t> source =
        testsupport::read_file(testsupport::fixture_path("src/tree/Pictures/Sub/deep.bin"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.image);
        const std::vector<uint8_t> image = listing::read_image(c.image);
        const auto found = std::search(image.begin(), image.end(), source.begin(), source.end());
        ASSERT_NE(image.end(), found);
        const uint64_t at = static_cast<uint64_t>(found - image.begin());

        // Whole: one read of the file, no byte past it. Then, read afresh, with its
        // ninth sector bad and the file copied three times: only that sector is zeros,
        // and the disk is asked for it twice in all, the listing's reads included.
        for (const bool bad : {false, true}) {
            SCOPED_TRACE(bad ? "a bad sector" : "whole");
            disk_dev_t *disk = testsupport::fixture_image_disk(c.image);
            device = device_t{};
            device.inner = disk->pread;
            disk->pread = device_pread;
            if (bad)
                device.bad = at + 8 * 512;
            auto w = listing::walk_disk(new_disk_cache(disk, 0), c.upart_type, 3);
            ASSERT_EQ(0, w->open_result);
            const file_entry_t *e = w->find("/Pictures/Sub/deep.bin");
            ASSERT_NE(nullptr, e);
            const std::string out = testsupport::scratch_dir(std::string("copy_reads_") + c.image);
            w->ctx.output_folder = const_cast<char *>(out.c_str());
            const std::string copied = out + "/deep.bin";
            if (!bad)
                device.reads.clear(); // the listing's own reads ahead may pass here
            std::vector<uint8_t> expected = source;
            if (bad)
                std::fill_n(expected.begin() + 8 * 512, 512, 0);
            for (int k = 0; k < (bad ? 3 : 1); k++) {
                EXPECT_EQ(bad ? DIR_COPY_DAMAGED : DIR_COPY_OK, w->ctx.copy_file(w->disk, &w->partition, &w->ctx, e));
                EXPECT_EQ(expected, testsupport::read_file(copied));
                std::filesystem::remove(copied);
            }
            if (bad) {
                EXPECT_LE(reads_touching(device.bad, device.bad + 512), 2u);
            } else {
                EXPECT_EQ(1u, reads_touching(at, at + source.size()));
                EXPECT_EQ(0u, reads_touching(at + source.size(), at + source.size() + 131072));
            }
            w->ctx.output_folder = nullptr;
        }
    }
}

// Files in two pieces around another file on a volume made by mkfs.fat and mtools
// (make/67-pieces-fat16.sh): pieces.bin, live, along its chain, and gone.bin, deleted,
// over the free clusters with the live file between its pieces skipped. Each piece is
// one read and the file between them is not read; a bad sector in the second piece is
// zeros alone, read twice in all.
TEST(CopyReads, EachPieceOfAFileIsOneRead)
{
    std::map<std::string, std::vector<std::pair<uint64_t, uint64_t>>> pieces; // path -> (offset, length)
    {
        std::ifstream in(testsupport::fixture_path("images/pieces-fat16.pieces"));
        std::string path;
        uint64_t at = 0, length = 0;
        while (in >> path >> at >> length)
            pieces[path].emplace_back(at, length);
    }
    std::map<std::string, std::string> sha256;
    for (const auto &m : testsupport::read_listing_manifest("pieces-fat16"))
        sha256[m.path] = m.sha256;
    const struct {
        const char *path;
        int mode;
        uint32_t status;
    } cases[] = {{"/pieces.bin", 3, FILE_STATUS_LIVE}, {"/gone.bin", 1, FILE_STATUS_DELETED}};
    for (const auto &c : cases) {
        const auto &where = pieces[c.path];
        ASSERT_EQ(2u, where.size()) << c.path;
        const uint64_t wall_from = where[0].first + where[0].second, wall_to = where[1].first;
        std::vector<uint8_t> whole; // the copy without the bad sector
        for (const bool bad : {false, true}) {
            SCOPED_TRACE(std::string(c.path) + (bad ? ", a bad sector" : ""));
            disk_dev_t *disk = testsupport::fixture_image_disk("pieces-fat16");
            device = device_t{};
            device.inner = disk->pread;
            disk->pread = device_pread;
            if (bad)
                device.bad = where[1].first + 3 * 512;
            auto w = listing::walk_disk(new_disk_cache(disk, 0), 10, c.mode);
            ASSERT_EQ(0, w->open_result);
            // A deleted 8.3 name has lost its first character: found by its size.
            const file_entry_t *e = w->find(c.path);
            for (const listing::listed_t &l : w->entries())
                if (e == nullptr && l.status == c.status && l.size == 24576)
                    e = w->find(l.path);
            ASSERT_NE(nullptr, e);
            const std::string out = testsupport::scratch_dir("copy_reads_pieces");
            w->ctx.output_folder = const_cast<char *>(out.c_str());
            device.reads.clear();
            EXPECT_EQ(bad ? DIR_COPY_DAMAGED : DIR_COPY_OK, w->ctx.copy_file(w->disk, &w->partition, &w->ctx, e));
            std::vector<uint8_t> copied;
            for (const auto &f : std::filesystem::directory_iterator(out))
                copied = testsupport::read_file(f.path().string());
            std::filesystem::remove_all(out);
            ASSERT_EQ(24576u, copied.size());
            if (bad) {
                std::vector<uint8_t> expected = whole;
                std::fill_n(expected.begin() + static_cast<ptrdiff_t>(where[0].second + 3 * 512), 512, 0);
                EXPECT_EQ(expected, copied);
                EXPECT_LE(reads_touching(device.bad, device.bad + 512), 2u);
                EXPECT_EQ(0u, reads_touching(wall_from, wall_to));
            } else {
                EXPECT_EQ(sha256[c.path], testsupport::sha256_bytes(copied.data(), copied.size()));
                whole = copied;
                for (const auto &[at, length] : where)
                    EXPECT_EQ(1u, reads_touching(at, at + length));
                EXPECT_EQ(0u, reads_touching(wall_from, wall_to));
            }
            w->ctx.output_folder = nullptr;
        }
    }
}

namespace {

// What one copy of a file came to: its result, its bytes and the device's reads.
struct copied_t {
    int result = 0;
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint64_t, uint32_t>> reads;
};

// A fresh listing of the image (its device's sector at bad failing), then the copy of
// the file at path (a deleted one whose 8.3 name lost its first character: the deleted
// entry of that size) to a file, or into memory with a go-on flag, as the preview reads.
copied_t copy_once(const char *image, uint32_t upart_type, int mode, const char *path, uint64_t size, uint64_t bad,
                   bool to_memory)
{
    copied_t out;
    disk_dev_t *disk = testsupport::fixture_image_disk(image);
    device = device_t{};
    device.inner = disk->pread;
    disk->pread = device_pread;
    device.bad = bad;
    auto w = listing::walk_disk(new_disk_cache(disk, 0), upart_type, mode);
    EXPECT_EQ(0, w->open_result);
    const file_entry_t *e = w->find(path);
    for (const listing::listed_t &l : w->entries())
        if (e == nullptr && l.status == FILE_STATUS_DELETED && l.size == size)
            e = w->find(l.path);
    EXPECT_NE(nullptr, e);
    if (e == nullptr)
        return out;
    device.reads.clear();
    if (to_memory) {
        std::atomic<int32_t> keep_going{1};
        w->ctx.keep_going = &keep_going;
        out.bytes.assign(e->size, 0xA5);
        out.result = w->ctx.copy_to_memory(w->disk, &w->partition, &w->ctx, e, out.bytes.data());
        w->ctx.keep_going = nullptr;
    } else {
        const std::string folder = testsupport::scratch_dir("copy_reads_once");
        w->ctx.output_folder = const_cast<char *>(folder.c_str());
        out.result = w->ctx.copy_file(w->disk, &w->partition, &w->ctx, e);
        w->ctx.output_folder = nullptr;
        for (const auto &f : std::filesystem::directory_iterator(folder))
            out.bytes = testsupport::read_file(f.path().string());
        std::filesystem::remove_all(folder);
    }
    out.reads = device.reads;
    return out;
}

} // namespace

// The copy into memory, as the preview reads a listed file, asks the disk for the very
// reads the copy to a file asks for (each run of clusters at once, not a cluster at a
// time), from the same start: a fresh read cache and listing. It gives the same bytes
// and result, whole and with a bad sector in the file (zeros there, the file damaged).
// Pictures/Sub/deep.bin on volumes made by mkfs.fat and mkfs.exfat, and the deleted file
// in two pieces of make/67-pieces-fat16.sh, copied over the free clusters.
TEST(CopyReads, TheCopyIntoMemoryReadsAsTheCopyToAFile)
{
    const std::vector<uint8_t> deep =
        testsupport::read_file(testsupport::fixture_path("src/tree/Pictures/Sub/deep.bin"));
    uint64_t second_piece = 0; // of gone.bin
    {
        std::ifstream in(testsupport::fixture_path("images/pieces-fat16.pieces"));
        std::string path;
        uint64_t at = 0, length = 0;
        while (in >> path >> at >> length)
            if (path == "/gone.bin")
                second_piece = at;
    }
    ASSERT_NE(0u, second_piece);
    const struct {
        const char *image;
        uint32_t upart_type;
        int mode;
        const char *path;
        uint64_t size;
    } cases[] = {
        {"fat16", 10, 3, "/Pictures/Sub/deep.bin", deep.size()},
        {"exfat", 4, 3, "/Pictures/Sub/deep.bin", deep.size()},
        {"pieces-fat16", 10, 1, "/gone.bin", 24576},
    };
    for (const auto &c : cases) {
        uint64_t bad = second_piece + 3 * 512;
        if (c.size == deep.size()) {
            const std::vector<uint8_t> image = listing::read_image(c.image);
            const auto found = std::search(image.begin(), image.end(), deep.begin(), deep.end());
            ASSERT_NE(image.end(), found) << c.image;
            bad = static_cast<uint64_t>(found - image.begin()) + 8 * 512;
        }
        for (const bool failing : {false, true}) {
            SCOPED_TRACE(std::string(c.image) + " " + c.path + (failing ? ", a bad sector" : ""));
            const uint64_t at = failing ? bad : UINT64_MAX;
            const copied_t file = copy_once(c.image, c.upart_type, c.mode, c.path, c.size, at, false);
            const copied_t memory = copy_once(c.image, c.upart_type, c.mode, c.path, c.size, at, true);
            EXPECT_EQ(failing ? DIR_COPY_DAMAGED : DIR_COPY_OK, file.result);
            EXPECT_EQ(file.result, memory.result);
            ASSERT_EQ(c.size, file.bytes.size());
            EXPECT_EQ(file.bytes, memory.bytes);
            EXPECT_EQ(file.reads, memory.reads);
            EXPECT_FALSE(file.reads.empty());
        }
    }
}

// Files whose walk holds the header search off their content, as a device leaves them:
// each written in two pieces with two photos in the gap (the device filled the space
// deleted files left) and a photo right after its second piece, at 512 and 4096-byte
// blocks, on a disk without a file system and in a FAT32 volume's free clusters; a walked
// file cut short with pictures after it; movies side by side. The carving pass with the
// formats a user has by default finds every photo at its start and exports it whole: a
// hold counts only where the walk takes its next record where its blocks put it. The
// pieces and photos are real files (tests/fixtures/make/59-fragmented-walks.sh and the
// walked files' own scripts); the volumes are mkfs.fat's.
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"
#include "pass_placed.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace fmttest;

namespace {

// A walked file and the file offset its second piece starts at (a multiple of 4096,
// inside what its walk holds: a movie's media or index, an entry's or a member's data, a
// cover picture, a packet).
struct walked_t {
    const char *folder;
    const char *name;
    uint64_t split;
};

const walked_t kWalked[] = {
    {"video", "movie.mp4", 8192},            // index last: the media data held to it
    {"fragments", "faststart.mp4", 8192},    // index first: the media data last
    {"video", "movie.mov", 8192},
    {"fragments", "faststart.mov", 8192},
    {"walked", "cover.m4a", 8192},           // the cover in the index, the last atom
    {"fragments", "faststart.m4a", 4096},    // the cover in the index, the media after it
    {"stored-zips", "pictures.zip", 12288},  // a stored PNG's data
    {"stored-zips", "tides.odt", 20480},     // the stored thumbnail
    {"stored-zips", "tides.jar", 8192},
    {"walked", "pictures-inside.tar", 8192}, // GNU tar: the FLAC member's cover
    {"fragments", "pictures-pax.tar", 8192}, // pax: the photo member
    {"walked", "pictures-inside.lzh", 8192}, // stored members: the FLAC's cover
    {"walked", "cover.flac", 8192},          // the picture metadata block
    {"variants2", "tides.deb", 4096},        // data.tar.xz, its last member
    {"variants2", "libtides.a", 4096},       // its objects
    {"walked", "removed-keys.gpg", 36864},   // a key ring's packets
};

struct photos_t {
    bytes_t gap1 = fixture_file("fragments", "gap-1.jpg.gz");
    bytes_t gap2 = fixture_file("fragments", "gap-2.jpg.gz");
    bytes_t after = fixture_file("fragments", "after.jpg.gz");
};

// Where a photo was written, and what.
struct placed_photo_t {
    std::string what;
    uint64_t at;
    const bytes_t *bytes;
};

// An image being laid out block by block from a position.
struct layout_t {
    bytes_t &image;
    uint32_t bs;
    uint64_t at;

    void put(const uint8_t *data, size_t n)
    {
        if (image.size() < at + n)
            image.resize(at + n, 0);
        std::copy(data, data + n, image.begin() + static_cast<long>(at));
        at += (n + bs - 1) / bs * bs;
    }
    void put(const bytes_t &b) { put(b.data(), b.size()); }
    void skip_block() { at += bs; }
};

// Every walked file in two pieces, the gap photos between them and the third photo
// right after the second, a free block between one file's and the next's.
std::vector<placed_photo_t> lay_out_pieces(layout_t &l, const photos_t &p)
{
    std::vector<placed_photo_t> photos;
    for (const walked_t &w : kWalked) {
        const bytes_t file = fixture_file(w.folder, std::string(w.name) + ".gz");
        EXPECT_LT(w.split, file.size()) << w.name;
        l.put(file.data(), w.split);
        photos.push_back({std::string(w.name) + ", first photo in the gap", l.at, &p.gap1});
        l.put(p.gap1);
        photos.push_back({std::string(w.name) + ", second photo in the gap", l.at, &p.gap2});
        l.put(p.gap2);
        l.put(file.data() + w.split, file.size() - w.split);
        photos.push_back({std::string(w.name) + ", photo after it", l.at, &p.after});
        l.put(p.after);
        l.skip_block();
    }
    return photos;
}

// One pass with the formats a user has by default over the disk the setup holds.
std::vector<const carved_file_t *> default_pass(passtest::PassSetup &s)
{
    for (unsigned i = 0; i < FORMAT_TABLE_SIZE; i++)
        if (format_table[i] != &format_custom && format_table[i]->enabled_by_default != 0)
            s.add_descriptor(format_table[i]);
    s.enable_list();
    EXPECT_EQ(0, run_single_pass(&scan_params, &scan_options));
    std::vector<const carved_file_t *> found;
    list_for_each(pos, &found_file_list) found.push_back(list_entry(pos, carved_file_t, link));
    return found;
}

const carved_file_t *found_at(const std::vector<const carved_file_t *> &found, uint64_t at)
{
    for (const carved_file_t *f : found)
        if (f->location.start == at)
            return f;
    return nullptr;
}

// The manifest of a fixture volume: cluster_size, heap_start, first_free.
std::map<std::string, uint64_t> volume_manifest(const std::string &name)
{
    std::map<std::string, uint64_t> m;
    std::ifstream in(testsupport::fixture_path("fragments/" + name + ".manifest"));
    std::string key;
    uint64_t value;
    while (in >> key >> value)
        m[key] = value;
    EXPECT_EQ(3u, m.size()) << name;
    return m;
}

struct disk_case_t {
    const char *name;
    uint32_t bs;
    const char *volume; // a FAT32 volume of clusters of bs bytes, or null: no file system
};

void PrintTo(const disk_case_t &c, std::ostream *os)
{
    *os << c.name;
}

class WalkedInPieces : public ::testing::TestWithParam<disk_case_t> {};

TEST_P(WalkedInPieces, EveryPhotoBetweenAndAfterThePiecesComesOutWhole)
{
    const disk_case_t c = GetParam();
    const photos_t photos;
    bytes_t image;
    uint64_t from = 63 * 512; // the raw disk's files at blocks of bs from sector 63
    if (c.volume != nullptr) {
        image = fixture_file("fragments", std::string(c.volume) + ".img.gz");
        const std::map<std::string, uint64_t> m = volume_manifest(c.volume);
        ASSERT_EQ(c.bs, m.at("cluster_size"));
        from = m.at("first_free") + c.bs; // a free cluster before the first piece
    }
    layout_t l{image, c.bs, from};
    const std::vector<placed_photo_t> placed = lay_out_pieces(l, photos);
    if (c.volume != nullptr)
        ASSERT_LE(l.at, image.size());
    else
        image.resize(l.at + 65536, 0);

    passtest::PassSetup s(testsupport::mem_disk_new(image));
    part_node_t *parts = nullptr;
    if (c.volume != nullptr) {
        // Recognised as the scan recognises it: its free clusters are the search space.
        parts = arch_none.read_part(s.disk, 0, 0);
        ASSERT_NE(nullptr, parts);
        ASSERT_EQ(UP_FAT32, parts->part->upart_type);
        s.part = *parts->part;
    }
    const std::vector<const carved_file_t *> found = default_pass(s);
    EXPECT_EQ(c.bs, scan_params.blocksize);
    for (const placed_photo_t &p : placed) {
        SCOPED_TRACE(p.what);
        const carved_file_t *f = found_at(found, p.at);
        if (f == nullptr) {
            ADD_FAILURE() << "not found";
            continue;
        }
        EXPECT_STREQ("jpg", f->extension);
        expect_exported(f, s, *p.bytes);
    }
    free_partition_list(parts);
}

INSTANTIATE_TEST_SUITE_P(Disks, WalkedInPieces,
                         ::testing::Values(disk_case_t{"raw512", 512, nullptr}, disk_case_t{"raw4096", 4096, nullptr},
                                           disk_case_t{"fat32_512", 512, "fat32-512"},
                                           disk_case_t{"fat32_4096", 4096, "fat32-4k"}),
                         [](const ::testing::TestParamInfo<disk_case_t> &i) { return std::string(i.param.name); });

// A PNG of five 4096-byte blocks, with no free block after it.
placed_file_t lead_png()
{
    placed_file_t png{"after.png", "png", true, fixture_file("fragments", "after.png.gz"), false};
    EXPECT_EQ(5u, (png.data.size() + 4095) / 4096);
    return png;
}

// A walked file cut short and the files after it, one after the other at 4096-byte
// blocks from sector 63: the pass finds each at its start with its kind, keeps the
// block size, and exports every file after the cut one whole. The tar, which gives no
// end without its members, runs to the next file.
TEST(CutWalkedFiles, TheFilesAfterThemAreFoundWhole)
{
    const bytes_t m4a = fixture_file("walked", "cover.m4a.gz");
    const struct {
        const char *what;
        std::vector<placed_file_t> placed;
    } cases[] = {
        {"a tar whose member claims 1 GiB, 8 KiB of it there",
         {{"cut-1g.tar", "tar", false, fixture_file("fragments", "cut-1g.tar.gz"), false},
          {"gap-1.jpg", "jpg", true, fixture_file("fragments", "gap-1.jpg.gz"), false},
          {"gap-2.jpg", "jpg", true, fixture_file("fragments", "gap-2.jpg.gz"), false},
          {"after.png", "png", true, fixture_file("fragments", "after.png.gz")}}},
        {"an M4A cut after 8 KiB, inside its index",
         {{"cover.m4a cut", "m4a", false, bytes_t(m4a.begin(), m4a.begin() + 8192), false},
          {"after.jpg", "jpg", true, fixture_file("fragments", "after.jpg.gz")}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A PNG of five blocks first: the starts the block-size detection sees then differ
        // by an odd number of blocks.
        std::vector<placed_file_t> placed = {lead_png()};
        placed.insert(placed.end(), c.placed.begin(), c.placed.end());
        std::vector<uint64_t> starts;
        passtest::PassSetup s(testsupport::mem_disk_new(image_of_placed(placed, &starts)));
        const std::vector<const carved_file_t *> found = pass_with(s, PASS_DEFAULTS);
        EXPECT_EQ(placed.size(), found.size());
        if (found.size() != placed.size())
            continue;
        for (size_t i = 0; i < found.size(); i++) {
            SCOPED_TRACE(placed[i].name);
            EXPECT_EQ(starts[i], found[i]->location.start);
            EXPECT_STREQ(placed[i].extension.c_str(), found[i]->extension);
            if (placed[i].ends_itself)
                expect_exported(found[i], s, placed[i].data);
        }
        if (placed[1].extension == "tar") {
            EXPECT_EQ(starts[2] - starts[1], found_file_length(found[1], s.disk, &s.part));
        }
    }
}

// Two movies, the first ending on a block, the second right after it: each ends where
// the other starts, named for its own kind.
TEST(MoviesSideBySide, EachIsFoundWithItsKind)
{
    const struct {
        const char *first, *first_kind, *second, *second_kind;
    } cases[] = {
        {"block.m4a", "m4a", "block.mp4", "mp4"},
        {"block.mov", "mov", "block.mov", "mov"},
        {"block.mov", "mov", "block.m4a", "m4a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        const bytes_t first = fixture_file("fragments", std::string(c.first) + ".gz");
        ASSERT_EQ(0u, first.size() % 4096);
        expect_pass_finds({lead_png(), {c.first, c.first_kind, true, first, false},
                           {c.second, c.second_kind, true, fixture_file("fragments", std::string(c.second) + ".gz")}});
    }
}

} // namespace

#include "carve_test_util.h"

#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/carve/signature_index.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <utility>

namespace {

// Test formats: each one's signatures come from a table the test fills, and every
// header check notes its format in a call log.
struct TestFormat {
    format_desc_t desc;
    std::vector<std::pair<uint32_t, std::string>> signatures; // offset, bytes
    bool accept = true;
};

std::vector<TestFormat *> g_formats;
std::vector<std::string> g_calls;

template <size_t N>
int check_n(const uint8_t *, uint32_t buffer_size, uint32_t detection, const carved_file_t *, carved_file_t *nf)
{
    EXPECT_EQ(65536u, buffer_size);
    EXPECT_EQ(0u, detection);
    TestFormat *f = g_formats[N];
    g_calls.push_back(f->desc.extension);
    if (!f->accept)
        return 0;
    carved_file_reset(nf);
    nf->extension = f->desc.extension;
    return 1;
}

template <size_t N>
void register_n(format_stat_t *stat)
{
    for (auto &s : g_formats[N]->signatures)
        register_signature(s.first, s.second.data(), static_cast<uint32_t>(s.second.size()), check_n<N>, stat);
}

template <size_t... I>
constexpr auto make_checks(std::index_sequence<I...>)
{
    return std::array<header_check_t, sizeof...(I)>{check_n<I>...};
}
template <size_t... I>
constexpr auto make_registers(std::index_sequence<I...>)
{
    return std::array<void (*)(format_stat_t *), sizeof...(I)>{register_n<I>...};
}
constexpr size_t MAX_FORMATS = 48;
const auto g_checks = make_checks(std::make_index_sequence<MAX_FORMATS>());
const auto g_registers = make_registers(std::make_index_sequence<MAX_FORMATS>());

// One pass's set-up: formats, enable list, index, a disk and a partition.
struct Pass {
    std::vector<std::unique_ptr<TestFormat>> formats;
    std::vector<format_enable_t> enable;
    format_stat_t *stats = nullptr;
    part_rec_t part{};
    disk_dev_t *disk;
    carved_file_t *file;
    std::vector<uint8_t> window;

    explicit Pass(uint32_t blocksize = 4096) : disk(testsupport::mem_disk_new(std::vector<uint8_t>(1 << 20)))
    {
        g_formats.clear();
        g_calls.clear();
        part.part_size = 1 << 20;
        scan_params.disk = disk;
        scan_params.partition = &part;
        scan_params.blocksize = blocksize;
        scan_params.status = 0;
        scan_options.paranoid = 1;
        scan_options.verbose = 0;
        file = carvetest::new_record(blocksize);
        window.assign(blocksize + 65536 + blocksize, 0);
    }
    ~Pass()
    {
        signature_index_free();
        free(stats);
        file_blocks_free(file);
        free(file);
        search_space_free(&list_search_space);
        found_list_free();
        scan_params.disk = nullptr;
        scan_params.partition = nullptr;
        disk->clean(disk);
        g_formats.clear();
    }
    TestFormat *add(const char *ext, std::vector<std::pair<uint32_t, std::string>> sigs, uint64_t guard = 0)
    {
        formats.push_back(std::make_unique<TestFormat>());
        TestFormat *f = formats.back().get();
        f->desc = format_desc_t{ext, "", guard, 0, 1, 1, g_registers[g_formats.size()]};
        f->signatures = std::move(sigs);
        g_formats.push_back(f);
        return f;
    }
    void index()
    {
        for (auto &f : formats)
            enable.push_back({1, &f->desc});
        enable.push_back({0, nullptr});
        stats = register_enabled_formats(enable.data());
    }
    format_stat_t *stat_of(const TestFormat *f)
    {
        for (format_stat_t *s = stats; s->descriptor != nullptr; s++)
            if (s->descriptor == &f->desc)
                return s;
        return nullptr;
    }
    uint8_t *block() { return window.data() + scan_params.blocksize; }
    int search(uint64_t offset)
    {
        int finished = -1;
        search_headers(file, &scan_params, &scan_options, block(), &finished, offset);
        return finished;
    }
};

std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s += static_cast<char>(c);
    return s;
}

TEST(SignatureRegistry, RefusesSignaturesWithoutBytesOrOutsideTheWindow)
{
    Pass p;
    format_stat_t stat{0, 0, nullptr};
    static const char sig[] = "ABCD";
    struct {
        uint32_t offset, length;
        int result;
    } cases[] = {
        {0, 0, -1}, {65532, 4, 0}, {65533, 4, -1}, {65536, 1, -1}, {UINT32_MAX, 4, -1}, {0, UINT32_MAX, -1},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.result, register_signature(c.offset, sig, c.length, g_checks[0], &stat))
            << c.offset << "+" << c.length;
    uint32_t n = 0;
    list_for_each(pos, &signature_list) n++;
    EXPECT_EQ(1u, n);
}

TEST(SignatureRegistry, IndexPutsEverySignatureInTheFirstBlockItSpans)
{
    Pass p;
    p.add("a", {{0, "ABCDEFGH"}, {4, "xy"}, {257, "ustar"}, {2, "CD"}, {0, "Q"}});
    testsupport::LogCapture log;
    p.index();
    EXPECT_EQ("5 first-level signatures enabled\n", log.text());
    std::vector<uint32_t> offsets;
    list_for_each(ipos, &signature_index_list) {
        signature_index_t *b = list_entry(ipos, signature_index_t, link);
        offsets.push_back(b->offset);
        for (int v = 0; v < 256; v++) {
            list_for_each(spos, &b->buckets[v]) {
                signature_t *s = list_entry(spos, signature_t, link);
                ASSERT_GE(b->offset, s->offset);
                ASSERT_LT(b->offset, s->offset + s->length);
                EXPECT_EQ(v, s->bytes[b->offset - s->offset]);
                // No earlier block lies inside its span.
                for (uint32_t o : offsets) {
                    EXPECT_FALSE(o != b->offset && o >= s->offset && o < s->offset + s->length);
                }
            }
        }
    }
    EXPECT_EQ((std::vector<uint32_t>{0, 2, 4, 257}), offsets);
}

TEST(HeaderSearch, OrderOfTries)
{
    {
        // At one offset the longer of two signatures with a common prefix comes first.
        Pass p;
        TestFormat *id = p.add("id", {{0, "ID"}});
        TestFormat *id3 = p.add("id3", {{0, "ID3"}});
        id->accept = id3->accept = false;
        p.index();
        memcpy(p.block(), "ID3\x04", 4);
        EXPECT_EQ(0, p.search(0));
        EXPECT_EQ((std::vector<std::string>{"id3", "id"}), g_calls);
    }
    {
        // Two equal signatures: the format registered later is tried first.
        Pass p;
        TestFormat *first = p.add("first", {{0, "PK\x03\x04"}});
        TestFormat *second = p.add("second", {{0, "PK\x03\x04"}});
        first->accept = second->accept = false;
        p.index();
        memcpy(p.block(), "PK\x03\x04", 4);
        p.search(0);
        EXPECT_EQ((std::vector<std::string>{"second", "first"}), g_calls);
        // The first check that accepts ends the search.
        g_calls.clear();
        first->accept = second->accept = true;
        p.search(0);
        EXPECT_EQ((std::vector<std::string>{"second"}), g_calls);
        EXPECT_STREQ("second", p.file->extension);
        EXPECT_EQ(p.stat_of(second), p.file->stat);
    }
    {
        // Lower index offsets are tried before higher ones.
        Pass p;
        TestFormat *tar = p.add("tarlike", {{257, "ustar"}});
        TestFormat *riff = p.add("riff", {{0, "RIFF"}});
        tar->accept = riff->accept = false;
        p.index();
        memcpy(p.block(), "RIFF", 4);
        memcpy(p.block() + 257, "ustar", 5);
        p.search(0);
        EXPECT_EQ((std::vector<std::string>{"riff", "tarlike"}), g_calls);
    }
}

TEST(HeaderSearch, HeaderGuardSkipsBlocksOfASmallFile)
{
    Pass p(4096);
    TestFormat *indd = p.add("indd", {{0, "INDD"}}, 8192);
    p.add("jpg", {{0, bytes({0xff, 0xd8, 0xff})}});
    p.index();
    p.file->stat = p.stat_of(indd);
    p.file->extension = "indd";
    memcpy(p.block(), "\xff\xd8\xff\xe0", 4);
    struct {
        uint64_t size;
        bool searched;
    } cases[] = {{0, false}, {4096, false}, {8192, false}, {12288, true}};
    for (auto &c : cases) {
        g_calls.clear();
        p.file->size = c.size;
        p.search(5 * 4096);
        EXPECT_EQ(c.searched, !g_calls.empty()) << "size " << c.size;
        if (c.searched) {
            EXPECT_STREQ("jpg", p.file->extension);
        }
    }
}

// The record check of the test below: the walk takes a record whose block begins
// "MINE" (the block after the previous one it is handed).
bool record_mine(const uint8_t *previous, const uint8_t *block, uint32_t blocksize, const carved_file_t *)
{
    EXPECT_EQ(previous + blocksize, block);
    return memcmp(block, "MINE", 4) == 0;
}

TEST(HeaderSearch, BlocksAFilesWalkPlacesInsideItAreNotSearched)
{
    // The file's walk says its next record starts at byte 12288: a block that starts
    // before it is the file's own; one that starts on it, or right after a record that
    // began in the block before, is the file's when the walk's record check takes the
    // record there, else it is searched (and the header found there starts a file).
    Pass p(4096);
    TestFormat *zip = p.add("zip", {{0, "PK\x03\x04"}});
    p.add("jpg", {{0, bytes({0xff, 0xd8, 0xff})}});
    p.add("mine", {{0, "MINE"}});
    p.index();
    const std::string jpg = bytes({0xff, 0xd8, 0xff, 0xe0});
    struct {
        uint64_t size;
        std::string head;
        record_check_t check;
        const char *after; // the file in progress after the search
    } cases[] = {
        {4096, jpg, nullptr, "zip"},       {8192, jpg, record_mine, "zip"},    {12288, jpg, nullptr, "jpg"},
        {12288, jpg, record_mine, "jpg"},  {12288, "MINE", record_mine, "zip"}, {16384, "MINE", record_mine, "zip"},
        {12288, "MINE", nullptr, "mine"},  {16384 + 4096, "MINE", record_mine, "mine"},
    };
    for (auto &c : cases) {
        g_calls.clear();
        carved_file_reset(p.file);
        p.file->stat = p.stat_of(zip);
        p.file->extension = "zip";
        p.file->inside_end = 12288;
        p.file->size = c.size;
        p.file->record_check = c.check;
        memcpy(p.block(), c.head.data(), 4);
        p.search(5 * 4096);
        EXPECT_STREQ(c.after, p.file->extension) << "size " << c.size;
        EXPECT_EQ(strcmp(c.after, "zip") != 0, !g_calls.empty()) << "size " << c.size;
    }
}

TEST(HeaderSearch, TarMembersAreNotSearched)
{
    Pass p(4096);
    TestFormat *tar = p.add("tar", {{257, bytes({'u', 's', 't', 'a', 'r', 0})}}, 512);
    p.add("jpg", {{0, bytes({0xff, 0xd8, 0xff})}});
    p.index();
    p.file->stat = p.stat_of(tar);
    p.file->extension = "tar";
    p.file->size = 8192;
    memcpy(p.block(), "\xff\xd8\xff\xe0", 4);
    struct {
        const char *magic;
        size_t len;
        bool searched;
    } cases[] = {{"ustar", 6, false}, {"ustar  ", 8, false}, {"ustaR", 6, true}, {"", 0, true}};
    scan_options.verbose = 2;
    for (auto &c : cases) {
        g_calls.clear();
        uint8_t *before = p.block() - 512;
        memset(before, 0, 512);
        memcpy(before + 257, c.magic, c.len);
        testsupport::LogCapture log;
        p.search(4 * 4096);
        EXPECT_EQ(c.searched, !g_calls.empty()) << c.magic;
        EXPECT_EQ(!c.searched, log.text().find("Currently saving a tar file, sector 32.\n") != std::string::npos);
        // Put the tar back in progress.
        found_list_free();
        file_blocks_free(p.file);
        p.file->stat = p.stat_of(tar);
        p.file->size = 8192;
    }
}

TEST(HeaderSearch, AcceptedCheckWithoutDescriptorInstallsNothing)
{
    Pass p;
    TestFormat *txt = p.add("txt", {{0, "abc"}});
    p.index();
    format_stat_t orphan{0, 0, nullptr};
    static const char sig[] = "ZZZZ";
    register_signature(0, sig, 4, g_checks[0], &orphan);
    // Index it beside the pass's signatures.
    while (!list_is_empty(&signature_list)) {
        signature_t *s = list_entry(signature_list.prev, signature_t, link);
        list_unlink(&s->link);
        signature_index_t *b = list_entry(signature_index_list.next, signature_index_t, link);
        list_append(&s->link, &b->buckets['Z']);
    }
    p.file->stat = p.stat_of(txt);
    p.file->extension = "txt";
    p.file->size = 4096;
    memcpy(p.block(), "ZZZZ", 4);
    EXPECT_EQ(0, p.search(4096));
    EXPECT_EQ(p.stat_of(txt), p.file->stat); // the file in progress goes on
    EXPECT_EQ(4096u, p.file->size);
    EXPECT_TRUE(list_is_empty(&found_file_list));
}

// A real photo's first block, found while another file is in progress: the old file
// is published and finished, the new one installed and named after its sector.
TEST(HeaderSearch, NewHeaderEndsTheFileInProgress)
{
    std::vector<uint8_t> photo = testsupport::read_file(testsupport::fixture_path("src/tree/Pictures/photo.jpg"));
    ASSERT_GT(photo.size(), 4u);
    Pass p(4096);
    TestFormat *txt = p.add("txt", {{0, "plain"}});
    p.add("jpg", {{0, bytes({0xff, 0xd8, 0xff})}});
    p.index();
    p.part.part_offset = 32256;
    search_space_init(&list_search_space, p.disk, &p.part);

    // A text file of two blocks in progress, taken from the search space.
    p.file->stat = p.stat_of(txt);
    p.file->extension = "txt";
    p.file->location.start = 32256;
    carved_file_set_name(p.file, &scan_params);
    alloc_data_t *cur = search_space_first(&list_search_space);
    uint64_t off = 32256;
    file_block_add(p.file, &list_search_space, &cur, &off, 4096, 1);
    file_block_add(p.file, &list_search_space, &cur, &off, 4096, 1);
    p.file->size = 8192;

    memcpy(p.block(), photo.data(), std::min<size_t>(photo.size(), 65536));
    EXPECT_EQ(1, p.search(off));
    // The old file is in the found list, complete, with no pass data behind it.
    ASSERT_FALSE(list_is_empty(&found_file_list));
    carved_file_t *old = list_entry(found_file_list.next, carved_file_t, link);
    EXPECT_STREQ("0000000.txt", old->name);
    EXPECT_STREQ("txt", old->extension);
    EXPECT_NE(p.file->extension, old->extension); // its own copy, not the pass's text
    EXPECT_EQ(8192u, old->size);
    EXPECT_EQ(32256u, old->location.start);
    EXPECT_EQ(nullptr, old->stat);
    EXPECT_EQ(&txt->desc, old->descriptor);
    EXPECT_EQ(1u, old->category);
    EXPECT_TRUE(list_is_empty(&old->location.link) && old->location.link.next == &old->location.link);
    // The new one is installed with an empty block list.
    EXPECT_STREQ("jpg", p.file->extension);
    EXPECT_STREQ("0000016.jpg", p.file->name);
    EXPECT_EQ(off, p.file->location.start);
    EXPECT_EQ(0u, p.file->size);
    EXPECT_TRUE(list_is_empty(&p.file->location.link));
}

// When closing the old file gives whole blocks back, the new file is not installed:
// the loop reads the block again.
TEST(HeaderSearch, GivenBackBlocksLeaveTheNewFileForTheNextRead)
{
    Pass p(4096);
    TestFormat *txt = p.add("txt", {{0, "plain"}});
    p.add("jpg", {{0, bytes({0xff, 0xd8, 0xff})}});
    p.index();
    search_space_init(&list_search_space, p.disk, &p.part);
    p.file->stat = p.stat_of(txt);
    p.file->extension = "txt";
    alloc_data_t *cur = search_space_first(&list_search_space);
    uint64_t off = 0;
    for (int i = 0; i < 3; i++)
        file_block_add(p.file, &list_search_space, &cur, &off, 4096, i == 0 ? 1 : 0);
    p.file->size = 4096; // the file ended in its first block
    memcpy(p.block(), "\xff\xd8\xff\xe0", 4);
    EXPECT_EQ(2, p.search(off));
    EXPECT_EQ(nullptr, p.file->stat);
    EXPECT_EQ((std::vector<carvetest::Range>{{4096, (1 << 20) - 1}}), carvetest::ranges(&list_search_space));
}

// Random signatures over a small alphabet and random blocks: the first check that
// accepts is the one a brute-force walk finds in the index's order (index block
// offset, then signature order, equal signatures last-registered first).
TEST(HeaderSearch, RandomisedAgainstABruteForceWalk)
{
    std::mt19937 rng(4101);
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 20; round++) {
        Pass p(4096);
        struct Sig {
            uint32_t offset;
            std::string bytes;
            size_t format;
        };
        std::vector<Sig> sigs;
        const size_t nformats = static_cast<size_t>(rnd(5, static_cast<int>(MAX_FORMATS)));
        for (size_t f = 0; f < nformats; f++) {
            std::string b;
            int len = rnd(1, 4);
            for (int i = 0; i < len; i++)
                b += static_cast<char>(rnd(0, 2));
            uint32_t off = static_cast<uint32_t>(rnd(0, 6));
            if (f > 0 && rnd(0, 4) == 0) { // an exact copy of an earlier signature
                const Sig &copy = sigs[static_cast<size_t>(rnd(0, static_cast<int>(f) - 1))];
                b = copy.bytes;
                off = copy.offset;
            }
            std::string ext = "f" + std::to_string(f);
            TestFormat *tf = p.add(strdup(ext.c_str()), {{off, b}});
            tf->accept = rnd(0, 2) == 0;
            sigs.push_back({off, b, f});
        }
        p.index();
        std::vector<uint32_t> index_offsets;
        list_for_each(ipos, &signature_index_list) index_offsets.push_back(
            list_entry(ipos, signature_index_t, link)->offset);
        // The brute-force order.
        auto block_of = [&](const Sig &s) {
            for (uint32_t o : index_offsets)
                if (o >= s.offset && o < s.offset + s.bytes.size())
                    return o;
            return UINT32_MAX;
        };
        std::vector<size_t> order(sigs.size());
        for (size_t i = 0; i < order.size(); i++)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
            const Sig &a = sigs[x], &b = sigs[y];
            if (block_of(a) != block_of(b))
                return block_of(a) < block_of(b);
            if (a.offset != b.offset)
                return a.offset < b.offset;
            size_t n = std::min(a.bytes.size(), b.bytes.size());
            int c = memcmp(a.bytes.data(), b.bytes.data(), n);
            if (c != 0)
                return c < 0;
            if (a.bytes.size() != b.bytes.size())
                return a.bytes.size() > b.bytes.size();
            return a.format > b.format;
        });
        for (int trial = 0; trial < 200; trial++) {
            for (int i = 0; i < 12; i++)
                p.block()[i] = static_cast<uint8_t>(rnd(0, 2));
            std::vector<std::string> expect;
            for (size_t i : order) {
                const Sig &s = sigs[i];
                if (memcmp(p.block() + s.offset, s.bytes.data(), s.bytes.size()) != 0)
                    continue;
                expect.push_back(g_formats[s.format]->desc.extension);
                if (g_formats[s.format]->accept)
                    break;
            }
            g_calls.clear();
            carved_file_reset(p.file);
            p.search(0);
            ASSERT_EQ(expect, g_calls) << "round " << round << " trial " << trial;
        }
        for (auto &f : p.formats)
            free(const_cast<char *>(f->desc.extension));
    }
}

} // namespace

// Files whose format has no length field but whose own structure says where they end
// (page counts, header tables, end markers, trailers, the last audio frame), made by
// the real programs and carved out of filler at block sizes 512 and 4096 with a text
// file in the very next block: each is exported exactly, and the text after it is
// found and exported exactly. The same files with their end structure damaged keep no
// end and run to the next file, as formats without an end do.
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"
#include "file_recovery/formats/pgp.h"
#include "docs_db_bytes.h"
#include "formats_test_util.h"
#include "pass_placed.h"
#include "support/fixtures.h"
#include "support/format_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fmttest;

namespace {

struct ends_case_t {
    const char *folder;
    const char *file; // fixtures/<folder>/<file>.gz
    const char *extension;
    const format_desc_t *format;
};

const ends_case_t real_files[] = {
    {"ends", "program.elf", "elf", &format_elf},
    {"ends", "program.o", "elf", &format_elf},
    {"exec", "tides.elf", "elf", &format_elf},
    {"ends", "program32.exe", "exe", &format_exe},
    {"ends", "program64.exe", "exe", &format_exe},
    {"ends", "default.tar", "tar", &format_tar},
    {"archives", "ustar.tar", "tar", &format_tar},
    {"archives", "gnu.tar", "tar", &format_tar},
    // Records of one block: nothing pads them after their end marker, so the check can
    // tell the end only from the next block, the text's first one.
    {"stored-zips", "one-block.tar", "tar", &format_tar},
    {"stored-zips", "one-block-ustar.tar", "tar", &format_tar},
    {"ends", "default.gz", "gz", &format_gz},
    {"ends", "two-members.gz", "gz", &format_gz},
    {"archives", "named.gz", "gz", &format_gz},
    {"archives", "plain.tar.gz", "gz", &format_gz},
    {"ends", "default.tar.bz2", "bz2", &format_bz2},
    {"ends", "two-streams.bz2", "bz2", &format_bz2},
    {"archives", "plain.tar.bz2", "bz2", &format_bz2},
    {"archives", "plain.lzo", "lzo", &format_lzo},
    {"archives", "level2.lzh", "lzh", &format_lzh},
    {"archives", "level0.lzh", "lzh", &format_lzh},
    {"archives", "plain.a", "a", &format_ar},
    {"archives", "harbour.deb", "deb", &format_ar},
    {"docs-db", "zone.tz", "tz", &format_tz},
    {"ends", "blobs.sqlite", "sqlite", &format_sqlite},
    {"docs-db", "sqlite-512.sqlite", "sqlite", &format_sqlite},
    {"docs-db", "sqlite-4096.sqlite", "sqlite", &format_sqlite},
    {"docs-db", "sqlite-65536.sqlite", "sqlite", &format_sqlite},
    {"docs-db", "btree.db", "db", &format_db},
    {"docs-db", "hash.db", "db", &format_db},
    {"ends", "default.flac", "flac", &format_flac},
    {"ends", "deep.flac", "flac", &format_flac},
    {"ends", "six.flac", "flac", &format_flac},
    {"audio", "sound.flac", "flac", &format_flac},
};

bytes_t real_file(const ends_case_t &c)
{
    // The audio fixtures are stored as they are.
    return std::string(c.folder) == "audio" ? fixture_file(c.folder, c.file)
                                            : fixture_file(c.folder, std::string(c.file) + ".gz");
}

struct text_after_t {
    const char *file;
    const char *extension;
};
const text_after_t texts[] = {
    {"items.csv", "csv"}, {"items.json", "json"}, {"plain.html", "html"}, {"notes-utf8.txt", "txt"}};

// A text made by a real program, then zeros to a whole 4 KiB: its own end against the
// filler is the text tests' matter, not this one's.
bytes_t text_block(const char *name)
{
    bytes_t b = fixture_file("text", std::string(name) + ".gz");
    b.resize((b.size() + 4095) / 4096 * 4096, 0);
    return b;
}

// Carves data with a text in the very next block: data exported exactly, the text
// found after it and exported exactly.
void expect_exact_then_text(const std::string &what, const bytes_t &data, const char *extension,
                            const format_desc_t *format, const text_after_t &text)
{
    const bytes_t after = text_block(text.file);
    const bytes_t text_data = fixture_file("text", std::string(text.file) + ".gz");
    filler_layout_t base;
    base.tail_blocks = 0;
    base.after = after;
    carve_in_each_layout(what + " then " + text.file, data, base, nullptr,
                         [&](const carve_result_t &r, uint32_t bs, const filler_layout_t &) {
                             ASSERT_TRUE(r.accepted);
                             EXPECT_EQ(extension, r.file.extension);
                             EXPECT_EQ(format, r.file.descriptor);
                             EXPECT_EQ(data.size(), r.file.expected_size);
                             EXPECT_EQ(testsupport::exported_bytes(r.image, r.file), data);
                             ASSERT_EQ(2u, r.all.size());
                             const testsupport::carved_t &next = r.all[1];
                             EXPECT_EQ(r.file.start + (data.size() + bs - 1) / bs * bs, next.start);
                             EXPECT_EQ(text.extension, next.extension);
                             EXPECT_EQ(testsupport::exported_bytes(r.image, next), text_data);
                         });
}

TEST(StructureEnds, RealFilesEndExactlyAndTheTextRightAfterIsFound)
{
    size_t t = 0;
    for (const ends_case_t &c : real_files)
        expect_exact_then_text(c.file, real_file(c), c.extension, c.format, texts[t++ % (sizeof(texts) / sizeof(texts[0]))]);
}

TEST(StructureEnds, TheCarvingPassFindsEachTextRightAfterSuchAFile)
{
    std::vector<placed_file_t> placed;
    size_t t = 0;
    for (const ends_case_t &c : real_files) {
        if (std::string(c.folder) != "ends" && std::string(c.folder) != "stored-zips")
            continue;
        const text_after_t &text = texts[t++ % (sizeof(texts) / sizeof(texts[0]))];
        placed.push_back({c.file, c.extension, true, real_file(c), false});
        placed.push_back({text.file, text.extension, true, fixture_file("text", std::string(text.file) + ".gz"), false});
    }
    expect_pass_finds(placed);
}

TEST(StructureEnds, ATextAfterZeroBlocksFollowingAOneBlockTarIsFound)
{
    // The zeros after the end marker are the archiver's padding only when they fill
    // the archive's last 20-block record: the archive keeps them then, and ends at its
    // marker otherwise. The text is exact either way.
    const uint64_t record = 20 * 512;
    const bytes_t text = fixture_file("text", "items.csv.gz");
    for (const char *name : {"one-block.tar", "one-block-ustar.tar"}) {
        const bytes_t tar = fixture_file("stored-zips", std::string(name) + ".gz");
        for (uint32_t zeros : {1u, 3u}) {
            for (uint32_t bs : {512u, 4096u}) {
                SCOPED_TRACE(std::string(name) + " then " + std::to_string(zeros) + " zero blocks @" +
                             std::to_string(bs));
                testsupport::filler_layout_t layout;
                layout.tail_blocks = zeros;
                layout.after = text;
                layout.random = false;
                const carve_result_t r = testsupport::carve_in_filler(tar, bs, layout);
                ASSERT_TRUE(r.accepted);
                ASSERT_EQ(2u, r.all.size());
                const uint64_t text_at = (tar.size() + bs - 1) / bs * bs + uint64_t{zeros} * bs;
                const uint64_t padded = (tar.size() + record - 1) / record * record;
                bytes_t kept = tar;
                if (text_at >= padded)
                    kept.resize(padded, 0);
                EXPECT_EQ(kept, testsupport::exported_bytes(r.image, r.file));
                EXPECT_EQ(r.file.start + text_at, r.all[1].start);
                EXPECT_EQ("csv", r.all[1].extension);
                EXPECT_EQ(text, testsupport::exported_bytes(r.image, r.all[1]));
            }
        }
    }
}

TEST(StructureEnds, AHiveEndsAfterItsBins)
{
    // No Debian program writes a hive: one after its published layout.
    expect_exact_then_text("hive", regf_hive(5 * 4096), "reg", &format_reg, texts[0]);
}

// A real file with its end structure damaged, then a picture.
struct damaged_case_t {
    const char *what;
    ends_case_t file;
    void (*damage)(bytes_t &);
};

void flip(bytes_t &b, size_t at)
{
    b[at] ^= 0x01;
}

const damaged_case_t damaged_files[] = {
    // The trailer's CRC-32, its length, the trailer cut off.
    {"gzip CRC", {"ends", "default.gz", "gz", &format_gz}, [](bytes_t &b) { flip(b, b.size() - 8); }},
    {"gzip length", {"ends", "default.gz", "gz", &format_gz}, [](bytes_t &b) { flip(b, b.size() - 4); }},
    {"gzip trailer cut", {"ends", "default.gz", "gz", &format_gz}, [](bytes_t &b) { b.resize(b.size() - 8); }},
    // The first member is whole; the second one's CRC doesn't match.
    {"second member CRC", {"ends", "two-members.gz", "gz", &format_gz}, [](bytes_t &b) { flip(b, b.size() - 8); }},
    // The stream CRC after the end marker, the marker cut off.
    {"bzip2 stream CRC", {"ends", "default.tar.bz2", "bz2", &format_bz2}, [](bytes_t &b) { flip(b, b.size() - 2); }},
    {"bzip2 end cut", {"ends", "default.tar.bz2", "bz2", &format_bz2}, [](bytes_t &b) { b.resize(b.size() - 10); }},
    // A member header whose checksum doesn't hold (a byte of the first one's name).
    {"tar header checksum", {"ends", "default.tar", "tar", &format_tar}, [](bytes_t &b) { flip(b, 0); }},
    // The header's checksum.
    {"lzop header checksum", {"archives", "plain.lzo", "lzo", &format_lzo}, [](bytes_t &b) { flip(b, 20); }},
    // A member's header level.
    {"lzh header level", {"archives", "level2.lzh", "lzh", &format_lzh},
     [](bytes_t &b) { b[load_u16(b.data()) + load_u32(b.data() + 7) + 20] = 3; }},
    // A member header whose size isn't a number (the package's data.tar.xz).
    {"ar member size", {"archives", "harbour.deb", "deb", &format_ar}, [](bytes_t &b) { b[8 + 64 + 60 + 296 + 48] = 'x'; }},
    // Type counts that break the format's rules (indicators for fewer types).
    {"tz indicator count", {"docs-db", "zone.tz", "tz", &format_tz}, [](bytes_t &b) { flip(b, 23); }},
    // The page count written by an older change than the file's last.
    {"sqlite stale page count", {"ends", "blobs.sqlite", "sqlite", &format_sqlite}, [](bytes_t &b) { flip(b, 95); }},
    // The metadata page's type.
    {"db page type", {"docs-db", "btree.db", "db", &format_db}, [](bytes_t &b) { b[25] = 7; }},
    // The section headers' size; their table past the format's maximum; their count
    // kept elsewhere (extended numbering); a section whose end wraps.
    {"elf section header size", {"ends", "program.elf", "elf", &format_elf}, [](bytes_t &b) { b[58] = 63; }},
    {"elf sections past the maximum", {"ends", "program.elf", "elf", &format_elf}, [](bytes_t &b) { b[45] = 1; }},
    {"elf sections counted elsewhere", {"ends", "program.elf", "elf", &format_elf},
     [](bytes_t &b) { b[60] = b[61] = 0; }},
    {"elf section end wraps", {"ends", "program.elf", "elf", &format_elf},
     [](bytes_t &b) {
         const size_t second = load_u64(b.data() + 40) + 64; // the first section header after the null one
         put_le32(b, second + 32, 0xFFFFFFFFu);
         put_le32(b, second + 36, 0xFFFFFFFFu);
     }},
    // The last frame's CRC-16, the last frame cut short.
    {"flac frame CRC", {"ends", "default.flac", "flac", &format_flac}, [](bytes_t &b) { flip(b, b.size() - 1); }},
    {"flac last frame cut", {"ends", "default.flac", "flac", &format_flac}, [](bytes_t &b) { b.resize(b.size() - 100); }},
};

TEST(StructureEnds, DamagedEndsRunToTheNextFileAsBefore)
{
    for (const damaged_case_t &c : damaged_files) {
        bytes_t data = real_file(c.file);
        c.damage(data);
        expect_runs_to_next_file(c.what, data, {c.file.extension, c.file.format});
    }
}

} // namespace

namespace {

// A record that a header check of the format started on data.
void start(Record &r, header_check_t check, const bytes_t &data)
{
    Record none;
    ASSERT_EQ(1, fmttest::check(check, data, none.f, r.f));
    r.f->size = 0;
}

// The first n bytes (whole blocks).
bytes_t head_of(const bytes_t &data, size_t n)
{
    return bytes_t(data.begin(), data.begin() + static_cast<long>(n));
}

TEST(StructureEnds, AGzipThatInflatesFarBeyondItsSizeKeepsNoEnd)
{
    // Inflating it all would hold the pass for long: the walk gives up, and the file
    // runs to the next one as before.
    const bytes_t data = fixture_file("ends", "zeros.gz.gz");
    filler_layout_t base;
    base.after = media("jpeg-baseline.jpg");
    const carve_result_t r = testsupport::carve_in_filler(data, 4096, base);
    ASSERT_TRUE(r.accepted);
    EXPECT_EQ(0u, r.file.expected_size);
    ASSERT_EQ(2u, r.all.size());
    EXPECT_EQ(r.all[1].start - r.file.start, r.file.length);
}

TEST(StructureEnds, AStreamFollowsMembersThatEndAtOrNearABlockEnd)
{
    // The second member's or stream's head right after the first one's end: in the
    // same block, cut by the block's end, or starting the next block.
    const struct {
        const char *file;
        header_check_t check;
        bytes_t second_head;
    } files[] = {
        {"two-members.gz", header_check_gz, {0x1F, 0x8B, 0x08}},
        {"two-streams.bz2", header_check_bz2, {'B', 'Z', 'h', '9', '1', 'A', 'Y', '&', 'S', 'Y'}},
    };
    for (const auto &f : files) {
        const bytes_t data = fixture_file("ends", std::string(f.file) + ".gz");
        const size_t first_end = fmttest::find(data, f.second_head, 1);
        ASSERT_NE(SIZE_MAX, first_end);
        for (uint64_t past : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{f.second_head.size() - 1},
                              uint64_t{f.second_head.size()}, uint64_t{1000}}) {
            // One block up to the first end and past bytes of the second head.
            const uint32_t bs = static_cast<uint32_t>(first_end + past);
            SCOPED_TRACE(std::string(f.file) + " +" + std::to_string(past));
            Record r(bs);
            start(r, f.check, data);
            const int result = feed(data, r.f, bs);
            EXPECT_EQ(DC_STOP, result);
            if (past == 0) {
                // Nothing after it to look at: the file ends with the first one, and
                // the second one, at the next block's start, is a file of its own.
                EXPECT_EQ(first_end, r->expected_size);
                EXPECT_EQ(bs, r->size);
            } else {
                EXPECT_EQ(data.size(), r->expected_size);
            }
        }
    }
}

TEST(StructureEnds, AFlacEndsAfterAnId3TagRightAfterItsLastFrame)
{
    // The tag ("TAG" and 125 bytes) in the same block as the frame's end, cut by the
    // block's end after one or two of its bytes, or starting the next block.
    const bytes_t tagged = fixture_file("ends-after", "tagged.flac.gz");
    const size_t frames_end = tagged.size() - 128;
    ASSERT_EQ('T', tagged[frames_end]);
    for (size_t past : {0, 1, 2, 3, 1000}) {
        const uint32_t bs = static_cast<uint32_t>(frames_end + past);
        SCOPED_TRACE("+" + std::to_string(past));
        Record r(bs);
        start(r, header_check_flac, tagged);
        EXPECT_EQ(DC_STOP, feed(tagged, r.f, bs));
        EXPECT_EQ(tagged.size(), r->expected_size);
    }
    // No tag: the last frame ends the file, also when it ends with a block.
    const bytes_t plain(tagged.begin(), tagged.begin() + static_cast<long>(frames_end));
    for (uint32_t bs : {512u, static_cast<uint32_t>(frames_end)}) {
        SCOPED_TRACE(bs);
        Record r(bs);
        start(r, header_check_flac, plain);
        EXPECT_EQ(DC_STOP, feed(plain, r.f, bs));
        EXPECT_EQ(frames_end, r->expected_size);
    }
}

// gzip members and compressed OpenPGP messages are inflated by the thread's one stream.
TEST(StructureEnds, ARecordGoesOnOnlyFromTheInflateStateItLeft)
{
    const struct {
        const char *what;
        header_check_t check;
        bytes_t data;
    } files[] = {
        {"gzip", header_check_gz, fixture_file("ends", "two-members.gz.gz")},
        {"compressed OpenPGP message", header_check_gpg, fixture_file("ends-after", "signed.gpg.gz")},
    };
    const bytes_t other = fixture_file("ends", "default.gz.gz");
    const uint32_t bs = 512;
    for (const auto &f : files) {
        SCOPED_TRACE(f.what);
        const bytes_t &data = f.data;
        const size_t half = data.size() / 2 / bs * bs;

        // An older copy of the record (as the fragment search restores one) finds the
        // thread's inflate state moved on: it keeps no end rather than mixing states.
        Record a(bs);
        start(a, f.check, data);
        ASSERT_EQ(DC_CONTINUE, feed(head_of(data, half), a.f, bs, 0));
        Record older(bs);
        carved_file_copy(older.f, a.f);
        EXPECT_EQ(DC_STOP, feed(data, a.f, bs));
        EXPECT_EQ(data.size(), a->expected_size);
        EXPECT_EQ(DC_CONTINUE, feed(data, older.f, bs));
        EXPECT_EQ(0u, older->expected_size);

        // A gzip file followed on the same thread takes the state: the first one,
        // taken up again, keeps no end.
        Record b(bs);
        start(b, f.check, data);
        ASSERT_EQ(DC_CONTINUE, feed(head_of(data, half), b.f, bs, 0));
        Record c(bs);
        start(c, header_check_gz, other);
        EXPECT_EQ(DC_STOP, feed(other, c.f, bs));
        EXPECT_EQ(other.size(), c->expected_size);
        EXPECT_EQ(DC_CONTINUE, feed(data, b.f, bs));
        EXPECT_EQ(0u, b->expected_size);

        // Walked again from its first block (a replay), it finds its end.
        b->size = 0;
        EXPECT_EQ(DC_STOP, feed(data, b.f, bs));
        EXPECT_EQ(data.size(), b->expected_size);
    }
}

} // namespace

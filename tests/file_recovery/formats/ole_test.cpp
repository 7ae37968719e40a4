// The compound-document module: the header rules, kinds named from the first directory
// entries or from texts in the first block, the block check that ends a document once
// its allocation table has passed, and the final check and rename of written documents.
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"
#include "file_recovery/formats/ole.h"
#include "formats_test_util.h"
#include "ole_bytes.h"
#include "support/format_harness.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

// Each name gets a 700-byte stream with the tables placed first, so a stream spans two 512-byte
// sectors or one 4096-byte sector. For one stream at shift 9, ole_build settles on F = 1 because
// 128 entries cover the 4 sectors used. That puts the FAT at sector 0, the stream at sectors 1 and
// 2, the directory at sector 3, and gives 2560 bytes in all.
bytes_t small_doc(const std::vector<std::string> &names, uint16_t shift = 9)
{
    ole_layout_t l;
    l.shift = shift;
    l.tables_first = true;
    for (const std::string &n : names)
        l.streams.push_back({n, ole_data(700)});
    return ole_build(l).bytes;
}

TEST(OleHeader, Rules)
{
    const bytes_t v3 = small_doc({"Stream"});
    const bytes_t v4 = small_doc({"Stream"}, 12);
    // Takes the document by value and writes width little-endian bytes at the given offset, so
    // every case starts from an untouched v3 or v4.
    auto with = [](bytes_t b, size_t at, uint32_t value, int width) {
        for (int k = 0; k < width; k++)
            b[at + k] = static_cast<uint8_t>(value >> (8 * k));
        return b;
    };
    // Offsets 44 and 72 are where ole_build writes F, the FAT sector count, and D, the DIFAT
    // sector count.
    auto fat_difat = [&](const bytes_t &b, uint32_t F, uint32_t D) { return with(with(b, 44, F, 4), 72, D, 4); };
    // A 512-byte DIFAT sector lists 127 FAT sectors and keeps its last four bytes for the chain
    // link, so D = 1 reaches 109 + 127 = 236. A 4096-byte one lists 1023, reaching 109 + 1023 =
    // 1132. One past either limit is refused, as is F = 110 with no DIFAT sector at all.
    struct Case {
        const char *what;
        bytes_t head;
        int accepted;
    } cases[] = {
        {"version 3, 512-byte sectors", v3, 1},
        {"version 4, 4096-byte sectors", v4, 1},
        {"version 3 with 4096-byte sectors", with(v3, 30, 12, 2), 0},
        {"version 4 with 512-byte sectors", with(v4, 30, 9, 2), 0},
        {"version 4 without directory sectors", with(v4, 40, 0, 4), 0},
        {"version 3 with directory sectors", with(v3, 40, 1, 4), 0},
        {"version 5", with(v3, 26, 5, 2), 0},
        {"byte order", with(v3, 28, 0xFEFF, 2), 0},
        {"mini sectors of 32 bytes", with(v3, 32, 5, 2), 0},
        {"reserved bytes", with(v3, 36, 1, 4), 0},
        {"no FAT sector", fat_difat(v3, 0, 0), 0},
        {"D = 51", fat_difat(v3, 110, 51), 0},
        {"D = 0, F = 110", fat_difat(v3, 110, 0), 0},
        {"D = 1, F = 236", fat_difat(v3, 236, 1), 1},
        // A DIFAT sector lists 2^shift / 4 - 1 FAT sectors, not 2^shift - 1.
        {"D = 1, F = 237", fat_difat(v3, 237, 1), 0},
        {"D = 1, F = 600", fat_difat(v3, 600, 1), 0},
        {"4096-byte sectors, D = 1, F = 1132", fat_difat(v4, 1132, 1), 1},
        {"4096-byte sectors, D = 1, F = 1133", fat_difat(v4, 1133, 1), 0},
        {"F = 0xFFFFFFFF", fat_difat(v3, 0xFFFFFFFF, 50), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh records are made for every case, so nothing one header check fills in is seen by
        // the next.
        Record none, out;
        EXPECT_EQ(c.accepted, check(header_check_doc, c.head, none.f, out.f));
    }
}

TEST(OleHeader, KindsFromTheFirstDirectoryEntries)
{
    // The second directory sector, reached through the allocation table.
    const bytes_t second_sector = small_doc({"A", "B", "C", "VisioDocument"});
    // An entry of type 0 ends the look at the sector.
    ole_layout_t unused;
    unused.tables_first = true;
    // The expected kind is doc rather than the xls that Workbook gives on its own, so the Workbook
    // entry after the type-0 entry is never read.
    unused.streams = {{"Unused", ole_data(10), 0}, {"Workbook", ole_data(10)}};
    // The directory chain loops.
    ole_built_t loop = ole_build([] {
        ole_layout_t l;
        l.tables_first = true;
        // Four one-sector streams plus the root make five 128-byte entries, 640 bytes, which needs
        // two directory sectors. The FAT is sector 0, the streams sectors 1 to 4 and the directory
        // sectors 5 and 6, so first_dir is 5.
        l.streams = {{"A", ole_data(10)}, {"B", ole_data(10)}, {"C", ole_data(10)}, {"D", ole_data(10)}};
        return l;
    }());
    const uint32_t dir = loop.first_dir;
    // The FAT is sector 0 at file offset 512, so this makes entry 5 point back to sector 5, and
    // the walk never reaches sector 6.
    put_le32(loop.bytes, 512 + 4 * dir, dir);
    // Texts that decide once the directory tells nothing.
    bytes_t star_draw = small_doc({"StarDrawDocument3"});
    // Offset 3000 lies past the 2560 bytes ole_build gives a one-stream document, so the text
    // lands outside every sector the builder laid out.
    put(star_draw, 3000, "StarImpress");
    bytes_t publisher = small_doc({"CONTENTS"});
    put(publisher, 3000, "Microsoft Publisher");
    bytes_t book = small_doc({"Other"});
    put(book, 3000, "Book");
    bytes_t no_fat = small_doc({"Workbook"});
    // Offset 76 holds the first FAT sector number. With it replaced, the expected doc rather than
    // xls shows that the Workbook entry is not used.
    put_le32(no_fat, 76, 0xFFFFFFFF);
    struct Case {
        const char *what;
        bytes_t doc;
        const char *extension;
    } cases[] = {
        {"Workbook", small_doc({"Workbook"}), "xls"},
        {"Workbook then CONTENTS", small_doc({"Workbook", "CONTENTS"}), "wps"},
        {"PowerPoint Document", small_doc({"PowerPoint Document"}), "ppt"},
        {"Scene", small_doc({"Scene"}), "max"},
        {"VisioDocument in the second sector", second_sector, "vsd"},
        {"1 and Catalog marks", small_doc({"1", "Catalog"}), "db"},
        {"1 and 2 marks", small_doc({"1", "2"}), "db"},
        {"2 alone", small_doc({"X", "2"}), "doc"},
        {"Dgn as the second entry", small_doc({"Dgn~H"}), "dgn"},
        {"Wilcom design", small_doc({"\x05WilcomDesignInformationDDD"}), "emb"},
        {"unused entry before Workbook", ole_build(unused).bytes, "doc"},
        {"StarDraw with StarImpress text", star_draw, "sdd"},
        {"CONTENTS with Publisher text", publisher, "pub"},
        {"no name tells, Book text", book, "xls"},
        {"looping directory chain", loop.bytes, "doc"},
        // Sector 0xFFFFFFFF lies far past the block, not at its start.
        {"first FAT sector 0xFFFFFFFF", no_fat, "doc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record none, out;
        // ASSERT, not EXPECT, because the extension and callbacks of a refused header mean
        // nothing.
        ASSERT_EQ(1, check(header_check_doc, c.doc, none.f, out.f));
        EXPECT_STREQ(c.extension, out->extension);
        // Every accepted kind, whatever its extension, carries the same final check and rename.
        EXPECT_EQ(final_check_doc, out->final_check);
        EXPECT_EQ(rename_doc, out->rename);
    }
}

TEST(OleHeader, DirectoryBeyondTheFirstBlockFallsBackToTexts)
{
    // The directory lies past the 64 KiB the header check sees.
    ole_layout_t l;
    l.tables_first = true;
    // The 70000-byte stream needs 137 sectors, which pushes F to 2. The FAT takes sectors 0 and 1,
    // Big sectors 2 to 138, Workbook sector 139 and the directory sector 140. That places the
    // directory at byte 141 × 512 = 72192.
    l.streams = {{"Big", ole_data(70000)}, {"Workbook", ole_data(10)}};
    const ole_built_t doc = ole_build(l);
    // Guards the layout arithmetic above; if the directory fell inside the block, the cases below
    // would test the directory instead of the texts.
    ASSERT_GT((doc.first_dir + 1) * 512u, 65536u);
    struct Case {
        const char *what;
        // Each pair is an offset and the text written there. "Microsoft Works Database" has 24
        // characters and "MetaStock" has 9, so 65536 - 24 and 65536 - 9 put the last character on
        // byte 65535.
        std::vector<std::pair<size_t, std::string>> texts;
        const char *extension;
    } cases[] = {
        {"nothing", {}, "doc"},
        {"MetaStock", {{5000, "MetaStock"}}, "mws"},
        // The first text of the list wins, wherever it stands.
        {"Book before WordDocument", {{3000, "Book"}, {40000, "WordDocument"}}, "doc"},
        {"Power before Calc", {{3000, "Power"}, {3017, "Calc"}}, "xls"},
        {"Microsoft Works Database", {{65536 - 24, "Microsoft Works Database"}}, "wdb"},
        // A text counts where it fits whole in the block.
        {"cut by the block's end", {{65536 - 8, "MetaStock"}}, "doc"},
        {"at the block's end", {{65536 - 9, "MetaStock"}}, "mws"},
        {"first letters only", {{2000, "Wo"}, {3000, "Sta"}, {4000, "Microsoft"}}, "doc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The texts go into a copy, so each case starts from the same built document.
        bytes_t b = doc.bytes;
        for (const auto &[at, text] : c.texts)
            put(b, at, text);
        Record none, out;
        ASSERT_EQ(1, check(header_check_doc, b, none.f, out.f));
        EXPECT_STREQ(c.extension, out->extension);
    }
}

// Documents whose allocation table lies before, after or among their streams.
std::vector<std::pair<std::string, bytes_t>> built_documents()
{
    std::vector<std::pair<std::string, bytes_t>> out;
    for (uint16_t shift : {9, 12}) {
        for (bool first : {true, false}) {
            ole_layout_t l;
            l.shift = shift;
            l.tables_first = first;
            // Streams of 9000 and 30000 bytes; the second uses seed 3 so its bytes differ from the
            // first.
            l.streams = {{"WordDocument", ole_data(9000)}, {"Data", ole_data(30000, 3)}};
            out.push_back({std::string(shift == 9 ? "512" : "4096") + "-byte sectors, tables " +
                               (first ? "first" : "last"),
                           ole_build(l).bytes});
        }
    }
    // More FAT sectors than the header lists: one DIFAT sector, before or after them.
    ole_layout_t difat;
    // Forcing 110 FAT sectors, one more than the header's places, makes the builder add D = (110 -
    // 109 + 126) / 127 = 1 DIFAT sector. The loop keeps 110 even though fewer would do.
    difat.fat_sectors = 110;
    difat.streams = {{"WordDocument", ole_data(5000)}};
    // Tables after the streams, with the DIFAT sector ahead of the FAT sectors it lists.
    out.push_back({"one DIFAT sector", ole_build(difat).bytes});
    difat.tables_first = true;
    out.push_back({"one DIFAT sector, tables first", ole_build(difat).bytes});
    return out;
}

TEST(OleBlockCheck, DocumentsEndWithTheirLastUsedSector)
{
    std::vector<std::pair<std::string, bytes_t>> docs = built_documents();
    for (const char *name : {"lo-report.doc", "lo-report.xls", "lo-report.ppt", "setup.msi"})
        docs.push_back({name, document(name)});
    for (const auto &[what, doc] : docs) {
        // The carved file must be closed, with the document's exact size and bytes. It has to end
        // at its last used sector, not run on through the image.
        carve_in_each_layout(what, doc, {}, nullptr, [&](const auto &r, uint32_t, const auto &) {
            ASSERT_TRUE(r.accepted);
            EXPECT_FALSE(r.file.open);
            EXPECT_EQ(doc.size(), r.file.expected_size);
            EXPECT_EQ(doc.size(), r.file.length);
            EXPECT_EQ(testsupport::exported_bytes(r.image, r.file), doc);
        });
    }
}

TEST(OleBlockCheck, TablesThatCanNotBeFollowedLeaveTheCarvedSize)
{
    // A DIFAT sector after the FAT sector it lists: that one passed unread.
    ole_layout_t late;
    late.fat_sectors = 110;
    // The DIFAT sector holding FAT sector number 110 now lies after that FAT sector in the file.
    late.difat_after_fat = true;
    late.streams = {{"WordDocument", ole_data(5000)}};
    // An allocation table whose highest used entry lies before the table itself.
    ole_layout_t low;
    low.streams = {{"WordDocument", ole_data(20000)}};
    ole_built_t shrunk = ole_build(low);
    const uint64_t table = (uint64_t{shrunk.fat_numbers[0]} + 1) * 512;
    // The 40-sector stream takes sectors 0 to 39, the directory sector 40 and the FAT sector 41.
    // Freeing entries 2 to 127 leaves entry 1 as the highest one used, far before the table at
    // sector 41.
    for (uint64_t w = 2; w < 128; w++)
        put_le32(shrunk.bytes, table + 4 * w, 0xFFFFFFFF);
    // The FAT sector named twice.
    bytes_t twice = ole_build(low).bytes;
    put_le32(twice, 44, 2);
    put_le32(twice, 80, load_u32(twice.data() + 76));
    struct Case {
        const char *what;
        bytes_t doc;
    } cases[] = {
        {"DIFAT after its FAT sectors", ole_build(late).bytes},
        {"end before the table", shrunk.bytes},
        {"FAT sector named twice", twice},
    };
    for (const Case &c : cases)
        expect_carved_without_end(c.what, c.doc);
}

// Runs the final check on data presented as a written file and returns the size it leaves. The
// refused cases expect 0.
uint64_t final_doc(const bytes_t &data)
{
    Record rec;
    Written w(rec.f, data);
    final_check_doc(rec.f);
    return rec->size;
}

TEST(OleFinalCheck, SizeFromTheAllocationTable)
{
    std::vector<std::pair<std::string, bytes_t>> docs = built_documents();
    for (const char *name : {"lo-report.doc", "lo-report.xls", "lo-report.ppt", "setup.msi"})
        docs.push_back({name, document(name)});
    for (const auto &[what, doc] : docs) {
        SCOPED_TRACE(what);
        bytes_t written = doc;
        // 4096 trailing bytes of 0x77 must be cut off, leaving the size the allocation table
        // gives.
        written.resize(doc.size() + 4096, 0x77);
        EXPECT_EQ(doc.size(), final_doc(written));
        // Dropping the last 512-byte sector leaves the table naming sectors the file lacks, which
        // yields 0.
        EXPECT_EQ(0u, final_doc(bytes_t(doc.begin(), doc.end() - 512)));
    }
}

TEST(OleFinalCheck, HostileTablesAreRejectedAndEveryWalkEnds)
{
    ole_layout_t l;
    l.streams = {{"WordDocument", ole_data(5000)}};
    const ole_built_t base = ole_build(l);
    // DIFAT chain that points to itself, with D = 2 and F needing both.
    ole_layout_t d;
    d.fat_sectors = 300;
    // With 300 FAT sectors, D = (300 - 109 + 126) / 127 = 2, which the ASSERT below confirms.
    d.streams = {{"WordDocument", ole_data(3000)}};
    ole_built_t looping = ole_build(d);
    ASSERT_EQ(2u, looping.difat_numbers.size());
    const uint64_t first_difat = (uint64_t{looping.difat_numbers[0]} + 1) * 512;
    // Byte 508 is the last four bytes of a 512-byte DIFAT sector, its link to the next one. Here
    // it links back to itself.
    put_le32(looping.bytes, first_difat + 508, looping.difat_numbers[0]);
    // Directory chain that loops on itself: the walk ends, the document is kept.
    bytes_t dir_loop = base.bytes;
    const uint64_t table = (uint64_t{base.fat_numbers[0]} + 1) * 512;
    // This layout has the stream at sectors 0 to 9, the directory at sector 10 and the FAT at
    // sector 11. FAT entry 10 now names sector 10 again.
    put_le32(dir_loop, table + 4 * base.first_dir, base.first_dir);
    // A stream larger than the document (a stream starting at sector 0 is not looked at).
    l.tables_first = true;
    const ole_built_t first = ole_build(l);
    bytes_t big_stream = first.bytes;
    // The stream's entry is the second 128-byte entry of directory sector 11, and byte 120 of an
    // entry holds the stream size, set here to 1 MiB.
    put_le32(big_stream, (uint64_t{first.first_dir} + 1) * 512 + 128 + 120, 1 << 20);
    // Many FAT sectors announced for a small file: refused before anything is read.
    bytes_t many = base.bytes;
    put_le32(many, 44, 6000);
    // D = 50 covers 109 + 50 × 127 = 6459 places, so the counts agree with each other. But 6000
    // FAT sectors of 512 bytes would exceed the document's 6656 bytes many times over.
    put_le32(many, 72, 50);
    struct Case {
        const char *what;
        bytes_t data;
        uint64_t size;
    } cases[] = {
        // Read D times at most: the document keeps the length its table gives.
        {"looping DIFAT chain", looping.bytes, looping.bytes.size()},
        {"looping directory chain", dir_loop, base.bytes.size()},
        {"stream larger than the document", big_stream, 0},
        {"table larger than the file", many, 0},
        {"header only", bytes_t(base.bytes.begin(), base.bytes.begin() + 512), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.size, final_doc(c.data));
    }
}

// A summary-information property set holding the given (id, value) pairs, each value
// already encoded (type first).
bytes_t property_set(const std::vector<std::pair<uint32_t, bytes_t>> &props)
{
    bytes_t b;
    put(b, 0, {0xFE, 0xFF});
    put_le32(b, 24, 1);
    put_le32(b, 44, 48);
    // Section offsets below are relative to byte 48. Count is at +4, then an (id, offset) pair per
    // property from +8, with values following the pairs.
    const size_t section = 48;
    put_le32(b, section + 4, static_cast<uint32_t>(props.size()));
    size_t value = 8 + 8 * props.size();
    for (size_t i = 0; i < props.size(); i++) {
        put_le32(b, section + 8 + 8 * i, props[i].first);
        // For one property the value starts at 8 + 8 = 16, byte 64 of the stream. The type goes
        // there and the text length at 68, which the later tests patch.
        put_le32(b, section + 12 + 8 * i, static_cast<uint32_t>(value));
        put(b, section + value, props[i].second);
        // Values are padded to four bytes. text8("Microsoft Word 9.0") takes 8 + 19 = 27 bytes and
        // advances value by 28.
        value += (props[i].second.size() + 3) / 4 * 4;
    }
    // The section size is written last, once every padded value has been counted.
    put_le32(b, section, static_cast<uint32_t>(value));
    return b;
}

bytes_t text8(const std::string &s)
{
    bytes_t b;
    put_le32(b, 0, 30);
    // The count includes the closing zero pushed below, so "Minutes" is stored as 7 + 1 = 8.
    put_le32(b, 4, static_cast<uint32_t>(s.size() + 1));
    put(b, 8, s);
    b.push_back(0);
    return b;
}

bytes_t text16(const std::string &s)
{
    bytes_t b;
    put_le32(b, 0, 31);
    // As in text8, the count is in characters and includes the terminator. Each character takes
    // two bytes with the high byte zero.
    put_le32(b, 4, static_cast<uint32_t>(s.size() + 1));
    for (size_t i = 0; i <= s.size(); i++)
        put(b, 8 + 2 * i, {static_cast<uint8_t>(i < s.size() ? s[i] : 0), 0});
    return b;
}

TEST(OleSummary, ApplicationTitleAndTime)
{
    bytes_t filetime;
    put_le32(filetime, 0, 64);
    // A FILETIME counts 100-nanosecond ticks since 1601, which is 11644473600 seconds before 1970.
    // The parser is expected to give back Unix seconds, 1600000000.
    const uint64_t t = (1600000000ull + 11644473600ull) * 10000000ull;
    // The 64-bit value is stored as its low half, then its high half.
    put_le32(filetime, 4, static_cast<uint32_t>(t));
    put_le32(filetime, 8, static_cast<uint32_t>(t >> 32));
    struct Case {
        const char *what;
        bytes_t set;
        // The extension already set before parsing. An Excel name keeps sldprt, and an unknown
        // UTF-16 name clears ppt to null.
        const char *before;
        const char *extension;
        const char *title;
        uint64_t time;
    } cases[] = {
        {"Word with title", property_set({{2, text8("Minutes")}, {18, text8("Microsoft Word 9.0")}}), "doc", "doc",
         "Minutes", 0},
        {"Excel", property_set({{18, text8("Microsoft Excel")}}), nullptr, "xls", "", 0},
        {"Excel inside a SolidWorks part", property_set({{18, text8("Microsoft Excel")}}), "sldprt", "sldprt", "", 0},
        {"TurboCAD", property_set({{18, text8("TurboCAD for Windows")}}), nullptr, "tcw", "", 0},
        {"Delcam in UTF-16", property_set({{18, text16("Delcam PowerSHAPE")}}), nullptr, "psmodel", "", 0},
        {"other UTF-16 name clears", property_set({{18, text16("Something")}}), "ppt", nullptr, "", 0},
        {"first title wins", property_set({{2, text8("One")}, {2, text8("Two")}}), nullptr, nullptr, "One", 0},
        {"creation time", property_set({{13, filetime}}), nullptr, nullptr, "", 1600000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Zero-filling gives an empty title and a time of 0 wherever no property sets them.
        ole_summary_t s = {};
        s.extension = c.before;
        ole_parse_summary_props(c.set.data(), c.set.size(), &s);
        EXPECT_STREQ(c.extension, s.extension);
        EXPECT_STREQ(c.title, s.title);
        EXPECT_EQ(c.time, s.time);
    }
}

TEST(OleSummary, OffsetsAndLengthsStayInsideTheStream)
{
    const bytes_t good = property_set({{2, text8("Harbour")}});
    auto with = [](bytes_t b, size_t at, uint32_t v) {
        put_le32(b, at, v);
        return b;
    };
    const bytes_t cases[] = {
        with(good, 44, 0xFFFFFFF0),        // section offset past the stream
        with(good, 52, 0x7FFFFFFF),        // property count far past the stream
        with(good, 60, 0xFFFFFFFF),        // value offset past the stream
        with(good, 48 + 16 + 4, 1 << 30),  // text length past the stream
        bytes_t(good.begin(), good.begin() + 40),
    };
    for (const bytes_t &set : cases) {
        ole_summary_t s = {};
        ole_parse_summary_props(set.data(), set.size(), &s);
        // Whatever the bad offset or length, the title never grows past the text the stream really
        // holds.
        EXPECT_LE(strlen(s.title), std::string("Harbour").size());
    }
    // A text cut by the stream's end is copied as far as it goes.
    bytes_t cut = with(good, 48 + 16 + 4, 1 << 30);
    ole_summary_t s = {};
    ole_parse_summary_props(cut.data(), cut.size(), &s);
    // The stream ends with the 7 bytes of "Harbour" and its zero, which is all that remains to
    // copy.
    EXPECT_STREQ("Harbour", s.title);
}

TEST(OleRename, TitleAndKindFromTheWholeDirectory)
{
    // The summary stream in whole sectors (no mini stream below a cutoff of 0).
    auto with_summary = [](std::vector<ole_stream_t> streams, const bytes_t &set) {
        ole_layout_t l;
        l.mini_cutoff = 0;
        l.streams = std::move(streams);
        // The summary stream is added after the caller's streams, its name starting with byte 5.
        l.streams.push_back({"\x05SummaryInformation", set});
        return ole_build(l).bytes;
    };
    struct Case {
        const char *what;
        bytes_t doc;
        const char *name;
        const char *renamed;
    } cases[] = {
        {"LibreOffice spreadsheet", document("lo-report.xls"), "0000001.xls", "0000001_Harbour_Report.xls"},
        {"LibreOffice text", document("lo-report.doc"), "0000001.doc", "0000001_Harbour_Report.doc"},
        {"LibreOffice presentation", document("lo-report.ppt"), "0000001.doc", "0000001_Harbour_Report.ppt"},
        {"Workbook and a Word title",
         with_summary({{"Workbook", ole_data(100)}},
                      property_set({{2, text8("Q3 figures")}, {18, text8("Microsoft Excel")}})),
         "0000001.doc", "0000001_Q3_figures.xls"},
        {"doc.det second", with_summary({{"doc.det", ole_data(100)}}, property_set({})), "0000001.doc",
         "0000001.psmodel"},
        {"StarDraw kept as sdd", with_summary({{"StarDrawDocument3", ole_data(100)}}, property_set({})),
         "0000001.sdd", "0000001.sdd"},
        {"damaged header", bytes_t(600, 0), "0000001.doc", "0000001.doc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // renamed returns the set of names the rename produced, and each case expects exactly one.
        // The damaged header keeps its name unchanged.
        EXPECT_EQ(std::set<std::string>{c.renamed}, renamed(c.doc, c.name, rename_doc));
    }
}

} // namespace

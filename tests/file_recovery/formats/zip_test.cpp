// The ZIP module: kinds named from the first entry, refusals inside files in progress,
// the end-of-central-directory block check, and the final check and rename of written
// archives.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/zip.h"
#include "file_recovery/formats/format_read.h"
#include "formats_test_util.h"
#include "support/format_harness.h"
#include "zip_bytes.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmttest;

namespace {

// Tests the ZIP carving module through five stages: header_check_zip choosing an extension, rename
// hook and block check from the first local header; its refusals given the file in progress; the
// block check ending archives carved from filler; final_check_zip walking written records; and
// rename_zip naming files from entry names. The helpers build or locate raw bytes. mimetype_zip
// and content_types make first entries, filler pads archives, local_header and entry_data find an
// entry's header and data, and final_zip runs the final check over data written for a record. Each
// test builds its own Record values and shares no state with the others.
bytes_t mimetype_zip(const std::string &text, uint32_t stored_length)
{
    bytes_t b = zip_local_header("mimetype", stored_length);
    // Offset 38 is the 30-byte fixed header plus the 8 bytes of "mimetype", so text becomes the
    // entry's data. stored_length fills the size fields and may disagree with the text's length,
    // as in the 40-byte case.
    put(b, 38, text);
    return b;
}

bytes_t content_types(const std::vector<std::pair<size_t, std::string>> &names)
{
    // The folder names are put at absolute offsets from the header's start, so one case can place
    // "xl/" at 1990 and another at 2001, either side of a 2000-byte limit.
    bytes_t b = zip_local_header("[Content_Types].xml", 0);
    for (const auto &[at, name] : names)
        put(b, at, name);
    return b;
}

TEST(ZipHeader, KindsFromTheFirstEntry)
{
    // A "PK00" marker followed by an ordinary local header: byte 2 is '0' here, and that is how
    // the loop below knows to expect block_check_zip_spanned.
    bytes_t spanned;
    put(spanned, 0, "PK00");
    const bytes_t entry = zip_local_header("a.txt", 0);
    spanned.insert(spanned.end(), entry.begin(), entry.end());
    // renamed says whether the result should carry rename_zip; the cases with no name of their own
    // (docx guesses, plain zip) are the ones that do.
    struct Case {
        const char *what;
        bytes_t head;
        const char *extension;
        bool renamed;
    } cases[] = {
        {"odt", mimetype_zip("application/vnd.oasis.opendocument.text", 39), "odt", false},
        {"odt text stored as 40 bytes", mimetype_zip("application/vnd.oasis.opendocument.text", 40), "sxw", false},
        {"ods", mimetype_zip("application/vnd.oasis.opendocument.spreadsheet", 46), "ods", false},
        {"odp", mimetype_zip("application/vnd.oasis.opendocument.presentation", 47), "odp", false},
        {"odg", mimetype_zip("application/vnd.oasis.opendocument.graphics", 43), "odg", false},
        {"sxc", mimetype_zip("application/vnd.sun.xml.calc", 28), "sxc", false},
        {"sxd", mimetype_zip("application/vnd.sun.xml.draw", 28), "sxd", false},
        {"sxi", mimetype_zip("application/vnd.sun.xml.impress", 31), "sxi", false},
        {"ora", mimetype_zip("image/openraster", 16), "ora", false},
        {"krita, any length", mimetype_zip("application/x-krita-other", 25), "kra", false},
        {"epub", mimetype_zip("application/epub+zip", 20), "epub", false},
        {"unknown mimetype", mimetype_zip("application/vnd.oasis.opendocument.formula", 42), "sxw", false},
        {"xl/ within 2000 bytes", content_types({{1990, "xl/"}}), "xlsx", true},
        {"xl/ past 2000 bytes", content_types({{2001, "xl/"}}), "docx", true},
        {"word/ anywhere wins", content_types({{1500, "xl/"}, {65000, "word/"}}), "docx", true},
        {"ppt/ anywhere", content_types({{40000, "ppt/"}}), "pptx", true},
        {"no folder name", content_types({}), "docx", true},
        {"Song.xml", zip_local_header("Song.xml", 0), "xrns", false},
        {"Home", zip_local_header("Home", 0), "sh3d", false},
        {"any other name", zip_local_header("notes.txt", 0), "zip", true},
        {"PK00 marker", spanned, "zip", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record none, out;
        // check returns 1 when the header is accepted; none stands for no file in progress.
        ASSERT_EQ(1, check(header_check_zip, c.head, none.f, out.f));
        EXPECT_STREQ(c.extension, out->extension);
        EXPECT_EQ(c.renamed ? rename_zip : nullptr, out->rename);
        EXPECT_EQ(final_check_zip, out->final_check);
        // Only the spanned head has '0' at byte 2; an ordinary local header has 3 there, from
        // "PK\3\4".
        EXPECT_EQ(c.head[2] == '0' ? block_check_zip_spanned : block_check_zip, out->block_check);
    }
}

TEST(ZipHeader, RefusedInsideArchivesAndMacroLogsInsideDocuments)
{
    const bytes_t entry = zip_local_header("word/document.xml", 0);
    const bytes_t macrolog = zip_local_header("macrolog_1.mac", 0);
    bytes_t spanned;
    put(spanned, 0, "PK00");
    spanned.insert(spanned.end(), entry.begin(), entry.end());
    // detection is passed straight to header_check_zip; accepted is its expected return. A zip in
    // progress refuses an entry unless detection is nonzero, and a "PK00" head is still taken. A
    // macro log is refused inside a doc or a psmodel but not inside an xls, although all three
    // carry format_doc.
    struct Case {
        const char *what;
        const format_desc_t *format;
        const char *extension;
        const bytes_t &head;
        uint32_t detection;
        int accepted;
    } cases[] = {
        {"entry inside an archive", &format_zip, "zip", entry, 0, 0},
        {"entry while block sizes are detected", &format_zip, "zip", entry, 1, 1},
        {"PK00 inside an archive", &format_zip, "docx", spanned, 0, 1},
        {"macro log inside a doc", &format_doc, "doc", macrolog, 0, 0},
        {"macro log inside a psmodel", &format_doc, "psmodel", macrolog, 0, 0},
        {"macro log inside an xls", &format_doc, "xls", macrolog, 0, 1},
        {"other entry inside a doc", &format_doc, "doc", entry, 0, 1},
        {"entry inside a PDF", &format_pdf, "pdf", entry, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record in_progress, out;
        // The format and the extension are set separately because the refusal depends on both: the
        // doc, psmodel and xls cases share format_doc and differ only in the extension.
        in_progress.of(c.format);
        in_progress->extension = c.extension;
        const bytes_t b = header_buffer(c.head);
        EXPECT_EQ(c.accepted, header_check_zip(b.data(), static_cast<uint32_t>(b.size()), c.detection, in_progress.f,
                                               out.f));
    }
}

// Data that holds no ZIP record, to fill archives.
bytes_t filler(size_t n, uint8_t seed)
{
    // Consecutive bytes differ by 131 mod 251, so the byte after 'P' (80) is always 211, never
    // 'K'. No "PK" signature can therefore form; bytes stay within 0..250.
    bytes_t b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>((i * 131 + seed) % 251);
    return b;
}

TEST(ZipBlockCheck, EndsAtTheRecordThatClosesTheDirectory)
{
    const bytes_t deflate = document("zip-deflate.zip");
    // A comment that runs on over blocks.
    bytes_t commented = deflate;
    const size_t end = zip_end_record(commented);
    // The comment-length field at end+20 is raised to 5000, and the archive is grown with 'c'
    // bytes to match. The true end then lies well past the end record, over several 512-byte
    // blocks.
    put_le16(commented, end + 20, 5000);
    commented.resize(end + 22 + 5000, 'c');
    // An archive after a "PK00" marker counts its offsets from the marker's end.
    bytes_t spanned;
    put(spanned, 0, "PK00");
    // The same archive shifted by 4 bytes; its recorded offsets still count from the marker's end,
    // not from the file's start.
    spanned.insert(spanned.end(), deflate.begin(), deflate.end());
    // A stored archive inside: its end record closes only its own directory.
    const bytes_t nested = zip_stored({{"inner.zip", deflate}, {"after.bin", filler(3000, 1)}});
    struct Case {
        const char *what;
        bytes_t zip;
    } cases[] = {
        {"comment over several blocks", commented},
        {"after a PK00 marker", spanned},
        {"stored archive inside", nested},
        {"7z", document("zip-7z.zip")},
    };
    for (const Case &c : cases) {
        for (uint32_t bs : {512u, 4096u}) {
            SCOPED_TRACE(std::string(c.what) + " @" + std::to_string(bs));
            // Each case must give one accepted, closed file exactly as long as the archive, at
            // both block sizes.
            const carve_result_t r = carve_in_filler(c.zip, bs);
            ASSERT_TRUE(r.accepted);
            EXPECT_EQ(1u, r.all.size());
            EXPECT_FALSE(r.file.open);
            EXPECT_EQ(c.zip.size(), r.file.length);
        }
    }
}

TEST(ZipBlockCheck, RecordsThatDoNotCloseTheArchiveLeaveItOpen)
{
    const bytes_t zip64 = document("zip-zip64.zip");
    const size_t end = zip_end_record(zip64);
    // The ZIP64 end locator is the 20 bytes just before the end record, and the ZIP64 end record's
    // fixed part is the 56 bytes before the locator.
    const size_t locator = end - 20;
    const size_t record = locator - 56;
    const bytes_t plain = document("zip-deflate.zip");
    const size_t plain_end = zip_end_record(plain);
    // Takes b by value and writes value little-endian over width bytes, so each case changes its
    // own copy and the fixtures stay intact.
    auto with = [](bytes_t b, size_t at, uint64_t value, int width) {
        for (int k = 0; k < width; k++)
            b[at + k] = static_cast<uint8_t>(value >> (8 * k));
        return b;
    };
    // Fields touched: end+4 is the end record's disk number and end+12 its directory size.
    // locator+8 is the ZIP64 record's 8-byte offset. record+16 is the ZIP64 disk number and
    // record+40 its 8-byte directory size.
    struct Case {
        const char *what;
        bytes_t zip;
    } cases[] = {
        {"end record on the second disk", with(plain, plain_end + 4, 1, 2)},
        {"directory one byte short of the record", with(plain, plain_end + 12, load_u32(&plain[plain_end + 12]) - 1, 4)},
        {"ZIP64 end record on the second disk", with(zip64, end + 4, 1, 2)},
        {"locator points before the archive", with(zip64, locator + 8, 0xFFFFFFFFFFFFFF00ull, 8)},
        {"locator points past the window", with(zip64, locator + 8, 0x7FFFFFFF, 8)},
        {"locator points at itself", with(zip64, locator + 8, locator, 8)},
        {"ZIP64 record on another disk", with(zip64, record + 16, 1, 4)},
        {"ZIP64 directory one byte short", with(zip64, record + 40, load_u64(&zip64[record + 40]) - 1, 8)},
        // zip streaming with forced ZIP64 writes an end record whose directory offset is
        // 0xFFFFFFFF, and no ZIP64 end record.
        {"no ZIP64 end record", document("zip-stream64.zip")},
    };
    for (const Case &c : cases)
        expect_carved_without_end(c.what, c.zip);
}

TEST(ZipBlockCheck, AdjacentArchivesAreTwoFiles)
{
    const bytes_t first = document("zip-stream.zip");
    const bytes_t second = document("repacked.docx");
    for (uint32_t bs : {512u, 4096u}) {
        SCOPED_TRACE(bs);
        // The second archive follows the first; two files must come out, the first ending at its
        // own length and the second recognized from its own header as docx.
        filler_layout_t layout;
        layout.tail_blocks = 0;
        layout.after = second;
        const carve_result_t r = carve_in_filler(first, bs, layout);
        ASSERT_TRUE(r.accepted);
        ASSERT_EQ(2u, r.all.size());
        EXPECT_EQ(first.size(), r.all[0].length);
        EXPECT_EQ("docx", r.all[1].extension);
        EXPECT_EQ(second.size(), r.all[1].length);
    }
}

// Where the local header of the entry named name begins in an archive, and where its
// data does.
size_t local_header(const bytes_t &zip, const std::string &name)
{
    // Tries each "PK\3\4" in turn, until find gives SIZE_MAX, and matches the name length at +26
    // and the name bytes at +30.
    for (size_t at = find(zip, {'P', 'K', 3, 4}); at != SIZE_MAX; at = find(zip, {'P', 'K', 3, 4}, at + 1))
        if (load_u16(&zip[at + 26]) == name.size() && bytes_at(zip.data(), zip.size(), at + 30, name.data(), name.size()))
            return at;
    // Returns 0 after recording a failure, so the calling test goes on and fails rather than
    // crashing.
    ADD_FAILURE() << "no entry " << name;
    return 0;
}
size_t entry_data(const bytes_t &zip, const std::string &name)
{
    const size_t at = local_header(zip, name);
    // An entry's data follows the 30-byte header, its name and its extra field, whose length is at
    // +28.
    return at + 30 + load_u16(&zip[at + 26]) + load_u16(&zip[at + 28]);
}

TEST(ZipBlockCheck, AWalkThatLosesTheRecordsLetsTheNextHeaderEndTheArchive)
{
    // zip -0 of a text, a PNG, a text and a JPEG, each picture's data from a 4096-byte
    // block start. A damaged record the walk reaches before a picture leaves the
    // picture to start a file there, as before the walk: the archive ends with the
    // block before it.
    const bytes_t zip = fixture_file("stored-zips", "pictures.zip.gz");
    const size_t png = entry_data(zip, "tide.png"), jpeg = entry_data(zip, "harbour.jpg");
    const size_t png_header = local_header(zip, "tide.png"), pad_header = local_header(zip, "pad2.txt");
    // Byte 3 of a signature is normally 4 and byte 2 normally 3, so the values 5 and 9 break the
    // signature. Raising the compressed size at +18 by one leaves the two size fields of a stored
    // entry unequal.
    struct Case {
        const char *what;
        size_t at;      // the damaged byte
        uint8_t value;
        size_t cut;     // where the archive ends, the picture found
        const char *found;
    } cases[] = {
        {"PNG's local header signature", png_header + 3, 5, png, "png"},
        // A stored entry whose two sizes disagree.
        {"PNG's compressed size", png_header + 18, static_cast<uint8_t>(zip[png_header + 18] + 1), png, "png"},
        // The walk vouches for the PNG, then loses the records after it.
        {"second text's local header signature", pad_header + 2, 9, jpeg, "jpg"},
    };
    for (const Case &c : cases) {
        bytes_t damaged = zip;
        damaged[c.at] = c.value;
        for (uint32_t bs : {512u, 4096u}) {
            SCOPED_TRACE(std::string(c.what) + " @" + std::to_string(bs));
            const carve_result_t r = carve_in_filler(damaged, bs);
            ASSERT_TRUE(r.accepted);
            ASSERT_GE(r.all.size(), 2u);
            // The archive must end exactly at cut, and the second file must start at the same
            // absolute place, found with the picture's own extension.
            EXPECT_EQ(c.cut, r.file.length);
            EXPECT_EQ(r.file.start + c.cut, r.all[1].start);
            EXPECT_EQ(c.found, r.all[1].extension);
        }
    }
}

// The final check of a written archive: the bytes carved (the archive and what
// followed it to the block's end).
uint64_t final_zip(const bytes_t &data, carved_file_t *rec)
{
    Written w(rec, data);
    // rec->size after the check is what the tests compare; 0 means the archive was rejected.
    final_check_zip(rec);
    return rec->size;
}

TEST(ZipFinalCheck, WalksTheRecordsToTheEndRecord)
{
    UtcZone utc_zone;
    // Data descriptors of 16 bytes (zip-stream) and of 24 with ZIP64 sizes (zip-stream64),
    // after deflated data and after stored data (zip written to a pipe).
    for (const std::string name : {"zip-deflate.zip", "zip-stream.zip", "zip-zip64.zip", "zip-stream64.zip",
                                   "zip-7z.zip", "lo-report.odt", "lo-report.docx", "repacked.xlsx", "krita.kra",
                                   "app.jar", "stored-zips/pictures-stream.zip", "stored-zips/pictures-stream64.zip"}) {
        SCOPED_TRACE(name);
        // A name with a folder, such as "stored-zips/pictures-stream.zip", is read as the gzipped
        // fixture "pictures-stream.zip.gz" in that folder; any other name is a document.
        const size_t folder = name.find('/');
        const bytes_t zip = folder == std::string::npos
                                ? document(name)
                                : fixture_file(name.substr(0, folder), name.substr(folder + 1) + ".gz");
        bytes_t written = zip;
        // Pads up to the next 4096 multiple, plus one more block of 0x5A. For example, 5000 bytes
        // becomes 8192 + 4096 = 12288, and the check must still report exactly 5000.
        written.resize((zip.size() + 4095) / 4096 * 4096 + 4096, 0x5A);
        Record rec;
        EXPECT_EQ(zip.size(), final_zip(written, rec.f));
        EXPECT_EQ(0u, rec->offset_error);
        EXPECT_NE(0u, rec->time);
        // Cut short: rejected where the walk broke off.
        Record cut;
        // Without its last 30 bytes the walk cannot reach a whole end record, so the size is 0 and
        // offset_error is set.
        EXPECT_EQ(0u, final_zip(bytes_t(zip.begin(), zip.end() - 30), cut.f));
        EXPECT_NE(0u, cut->offset_error);
    }
    Record rec;
    final_zip(document("zip-deflate.zip"), rec.f);
    // The expected time for zip-deflate.zip is exact, with utc_zone in force for the whole test.
    EXPECT_EQ(utc(2021, 6, 15, 10, 20, 30), rec->time);
}

TEST(ZipFinalCheck, DescriptorAfterDataOfAnnouncedSize)
{
    // A local header that gives the compressed size and also announces a descriptor:
    // the data before the descriptor is the size skipped.
    bytes_t zip = zip_stored({{"a.bin", filler(700, 2)}});
    // Flag bit 0x08 announces a data descriptor and method 8 is deflate; the header's size fields
    // still say 700.
    put_le16(zip, 6, 0x08);
    put_le16(zip, 8, 8);
    // 30 header bytes + 5 for "a.bin" + 700 data = 735, where the 16-byte descriptor is inserted.
    const size_t data_end = 30 + 5 + 700;
    bytes_t descriptor;
    put(descriptor, 0, {'P', 'K', 7, 8});
    // The descriptor repeats the CRC from the local header's offset 14 and both sizes of 700, so
    // it agrees with the header.
    put_le32(descriptor, 4, load_u32(zip.data() + 14));
    put_le32(descriptor, 8, 700);
    put_le32(descriptor, 12, 700);
    zip.insert(zip.begin() + static_cast<long>(data_end), descriptor.begin(), descriptor.end());
    const size_t end = zip_end_record(zip);
    // Inserting 16 bytes moves the central directory, so its offset at end+16 is raised by 16 to
    // stay true.
    put_le32(zip, end + 16, load_u32(zip.data() + end + 16) + 16);
    Record rec;
    EXPECT_EQ(zip.size(), final_zip(zip, rec.f));
}

TEST(ZipFinalCheck, HostileRecordsAreRejected)
{
    const bytes_t stored = zip_stored({{"a.bin", filler(700, 2)}, {"b.bin", filler(900, 3)}});
    const bytes_t stream = document("zip-stream.zip");
    auto patched = [](bytes_t b, size_t at, std::initializer_list<uint8_t> v) {
        put(b, at, v);
        return b;
    };
    const size_t end = zip_end_record(stored);
    // Offset 8 past the descriptor signature is its compressed size, which the case below makes
    // disagree.
    const size_t descriptor = find(stream, {'P', 'K', 7, 8});
    struct Case {
        const char *what;
        bytes_t data;
    } cases[] = {
        {"extra field past the data", patched(stored, 28, {0xFF, 0xFF})},
        {"compressed size past the data", patched(stored, 18, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"comment past the data", patched(stored, end + 20, {0x00, 0x10})},
        {"unknown record", patched(stored, end + 2, {9, 9})},
        {"descriptor that disagrees", patched(stream, descriptor + 8, {1, 2, 3, 4})},
        {"ZIP64 record size past the data", patched(document("zip-zip64.zip"),
                                                    zip_end_record(document("zip-zip64.zip")) - 76 + 4,
                                                    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record rec;
        EXPECT_EQ(0u, final_zip(c.data, rec.f));
    }
}

TEST(ZipRename, ExtensionsFromTheEntryNames)
{
    struct Case {
        const char *file;
        const char *name;
    } cases[] = {
        {"app.jar", "0000001.jar"},
        {"addon.xpi", "0000001.xpi"},
        {"places.kmz", "0000001.kmz"},
        {"repacked.docx", "0000001.docx"},
        {"repacked.xlsx", "0000001.xlsx"},
        {"repacked.pptx", "0000001.pptx"},
        {"lo-report.odt", "0000001.odt"},
        // "[Content_Types].xml" last, after the document's folder, as LibreOffice
        // writes them.
        {"lo-report.docx", "0000001.docx"},
        {"lo-report.xlsx", "0000001.xlsx"},
        {"lo-report.pptx", "0000001.pptx"},
        {"book.epub", "0000001.epub"},
        // Nothing tells: named after the first entry, up to its first '.' or '/'.
        {"zip-deflate.zip", "0000001_notes.zip"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // renamed runs rename_zip on the document written as "0000001.zip"; each case expects
        // exactly one resulting name.
        EXPECT_EQ(std::set<std::string>{c.name}, renamed(document(c.file), "0000001.zip", rename_zip));
    }
    // A damaged archive keeps its name.
    const bytes_t jar = document("app.jar");
    // Only the first 40 bytes of the jar remain, and the name is kept unchanged.
    EXPECT_EQ(std::set<std::string>{"0000001.zip"}, renamed(bytes_t(jar.begin(), jar.begin() + 40), "0000001.zip", rename_zip));
}

} // namespace

/*
 * Tests how a carving run is saved to and resumed from the session file, and how carved-file
 * records are appended to and loaded from the diskscan store. Each test runs in its own WorkDir
 * with a MultiRun over an in-memory disk and a fake format table. The session tests set the global
 * list_search_space, scan_params and scan_options, then call session_save and read the result back
 * either raw or through session_load. A saved session is a text part followed by SESSION_PADDING
 * zero bytes, and load refuses a file that lacks its first-line mark or is shorter than text plus
 * padding.
 */
#include "multi_test_util.h"

#include "file_recovery/carve/session_file.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"
#include "carve_test_util.h"

#include <gtest/gtest.h>

using namespace multitest;

namespace {

// Building the string through c_str() stops it at the first NUL, so the zero padding is dropped
// and only the text part is returned; the size checks below rely on this.
std::string session_text()
{
    std::vector<uint8_t> bytes = testsupport::read_file(SESSION_FILE_NAME);
    return std::string(bytes.begin(), bytes.end()).c_str();
}

} // namespace

TEST(SessionFile, TextTable)
{
    WorkDir work("session_text");
    struct {
        const char *name;
        // Changes the globals or the run after the whole-disk space is built and before the save.
        std::function<void(MultiRun &)> set;
        // Ranges are written in 512-byte sectors: a 1 MiB disk is 2048 sectors, so it is written
        // as 0-2047.
        std::string expected; // after the device name
    } cases[] = {
        {"defaults", [](MultiRun &) {},
         "partition_none,0,blocksize,512,fileopt,options,paranoid,keep_corrupted_file_no,wholespace,search,"
         "status=find_offset,inter\n0-2047\n"},
        {"only jpg", [](MultiRun &r) { r.only({"jpg"}); },
         "partition_none,0,blocksize,512,fileopt,everything,disable,jpg,enable,options,paranoid,"
         "keep_corrupted_file_no,wholespace,search,status=find_offset,inter\n0-2047\n"},
        {"status 4 at 1 MiB", [](MultiRun &) { scan_params.status = 4; scan_params.offset.store(1048576); },
         "partition_none,0,blocksize,512,fileopt,options,paranoid,keep_corrupted_file_no,wholespace,search,"
         "status=ext2_off,2048,inter\n0-2047\n"},
        {"option words",
         [](MultiRun &r) {
             // Every non-default option here shows up as its own word in the expected command
             // line, and paranoid 2 is written as paranoid_bf.
             scan_options.paranoid = 2;
             scan_options.keep_corrupted_file = 1;
             scan_options.mode_ext2 = 1;
             scan_options.expert = 1;
             scan_options.lowmem = 1;
             scan_params.free_space_only = 1;
             // With blocksize 0 the blocksize word and its value are left out, and part.order 3
             // takes the place of the 0 after partition_none.
             scan_params.blocksize = 0;
             scan_params.status = 7;
             r.part.order = 3;
         },
         "partition_none,3,fileopt,options,paranoid_bf,keep_corrupted_file,mode_ext2,expert,lowmem,freespace,"
         "search,status=ext2_off_save_everything,inter\n0-2047\n"},
        {"a disabled default and an enabled non-default",
         [](MultiRun &r) {
             // Descriptor-less entries in the enable table are skipped, as the loop below also
             // does.
             for (format_enable_t &e : r.enable) {
                 if (e.descriptor == nullptr)
                     continue;
                 if (strcmp(e.descriptor->extension, "png") == 0)
                     e.enabled = 0;
                 if (strcmp(e.descriptor->extension, "dbf") == 0)
                     e.enabled = 1;
             }
             scan_options.paranoid = 0;
             // Status 8 makes session_save write no file at all, so the format changes above never
             // reach a file.
             scan_params.status = 8;
         },
         ""}, // status 8: nothing written
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        MultiRun run(testsupport::mem_disk_new(std::vector<uint8_t>(1 << 20)), work.path, fake_enable_table());
        // Fills list_search_space from run.part, which gives the 0-2047 range in the expected
        // texts.
        search_space_init(&list_search_space, run.disk, &run.part);
        scan_params.blocksize = 512;
        c.set(run);
        // Removes the file from the previous case so that the status-8 case can check that nothing
        // was written.
        unlink(SESSION_FILE_NAME);
        EXPECT_EQ(0, session_save(&list_search_space, &scan_params, &scan_options));
        if (c.expected.empty()) {
            EXPECT_FALSE(work.exists(SESSION_FILE_NAME));
            continue;
        }
        const std::string text = session_text();
        ASSERT_EQ('#', text[0]);
        // The first line, starting with '#', is skipped, and the rest is compared from the device
        // name on.
        EXPECT_EQ("\\\\.\\M: " + c.expected, text.substr(text.find('\n') + 1));
        // The file on disk is exactly the text plus SESSION_PADDING bytes.
        EXPECT_EQ(text.size() + SESSION_PADDING, testsupport::read_file(SESSION_FILE_NAME).size());
    }
    // Formats off and on against their defaults are named one by one.
    MultiRun run(testsupport::mem_disk_new(std::vector<uint8_t>(4096)), work.path, fake_enable_table());
    // Flips png and dbf away from their defaults, so both must be named in the fileopt list.
    for (format_enable_t &e : run.enable)
        if (e.descriptor != nullptr && (strcmp(e.descriptor->extension, "png") == 0 ||
                                        strcmp(e.descriptor->extension, "dbf") == 0))
            e.enabled = !e.descriptor->enabled_by_default;
    ASSERT_EQ(0, session_save(&list_search_space, &scan_params, &scan_options));
    const std::string text = session_text();
    const size_t at = text.find("fileopt,");
    ASSERT_NE(std::string::npos, at);
    // 39 is the length of the expected string, so the check also fixes the order of the two
    // entries and the word that follows them.
    EXPECT_EQ("fileopt,dbf,enable,png,disable,options,", text.substr(at, 39));
}

TEST(SessionFile, SaveLoadRoundTrip)
{
    WorkDir work("session_round_trip");
    MultiRun run(testsupport::mem_disk_new(std::vector<uint8_t>(8 << 20)), work.path, fake_enable_table());
    // Byte ranges that start and end on sector boundaries, so the sector form can be converted
    // back without loss.
    carvetest::build(&list_search_space, {{0, 511}, {4096, 1048575}, {2097152, 8388607}});
    scan_params.blocksize = 4096;
    scan_params.status = STATUS_EXT2_OFF;
    // Written as 80, the offset counted in 512-byte sectors (40960 / 512) even though blocksize is
    // 4096.
    scan_params.offset.store(4096 * 10);
    ASSERT_EQ(0, session_save(&list_search_space, &scan_params, &scan_options));

    std::string device, command;
    carvetest::SpaceList loaded;
    ASSERT_EQ(0, session_load(&device, &command, &loaded.head));
    EXPECT_EQ("\\\\.\\M:", device);
    EXPECT_EQ("partition_none,0,blocksize,4096,fileopt,options,paranoid,keep_corrupted_file_no,wholespace,search,"
              "status=ext2_off,80,inter",
              command);
    // Loaded ranges stay in sectors: 4096-1048575 becomes 8-2047 and 2097152-8388607 becomes
    // 4096-16383.
    EXPECT_EQ((std::vector<carvetest::Range>{{0, 0}, {8, 2047}, {4096, 16383}}), carvetest::ranges(&loaded.head));
    // After conversion back to bytes at 512 per sector, the loaded list must equal the saved one.
    session_ranges_to_bytes(&loaded.head, 512);
    EXPECT_EQ(carvetest::ranges(&list_search_space), carvetest::ranges(&loaded.head));
}

TEST(SessionFile, LoadRefusesWhatIsNotASession)
{
    WorkDir work("session_load");
    std::string device, command;
    {
        // No file: a padding-only one is left behind.
        carvetest::SpaceList list;
        testsupport::LogCapture log;
        // A missing file makes the load fail, log the open error and create a file holding only
        // zero padding.
        EXPECT_EQ(-1, session_load(&device, &command, &list.head));
        EXPECT_NE(std::string::npos, log.text().find("Can't open sorvane.ses file: "));
        EXPECT_EQ(std::vector<uint8_t>(SESSION_PADDING, 0), testsupport::read_file(SESSION_FILE_NAME));
        // ...which is no session either.
        EXPECT_EQ(-1, session_load(&device, &command, &list.head));
    }
    struct {
        const char *text;
        int result;
        std::vector<carvetest::Range> ranges;
    } cases[] = {
        {"1600000000\n\\\\.\\C: x\ninter\n", -1, {}},
        // A malformed line ends the list; a reversed range is skipped.
        {"#1600000000\n\\\\.\\C: partition_none,0,inter\n1-5\n9-7\n10-20\n30-x\n40-50\n", 0, {{1, 5}, {10, 20}}},
        // The text ends early: still a session, with what it holds.
        {"#1600000000\n\\\\.\\C: cmd", 0, {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string bytes(c.text);
        // Proper padding is appended so that only the text decides each result.
        bytes.append(SESSION_PADDING, '\0');
        ASSERT_TRUE(testsupport::write_file(SESSION_FILE_NAME, bytes.data(), bytes.size()));
        carvetest::SpaceList list;
        EXPECT_EQ(c.result, session_load(&device, &command, &list.head));
        EXPECT_EQ(c.ranges, carvetest::ranges(&list.head));
    }
    // The command of the last case is what follows the device name up to the end of the text.
    EXPECT_EQ("cmd", command);
}

// A session cut short lost the end of its ranges (or all of them): resumed from it, a
// run would search less than is left. It is refused, and said so; nothing of it is
// taken. Cut at every kind of place: in a range line, at a line's end, in the padding.
TEST(SessionFile, ACutSessionIsRefusedOnLoad)
{
    WorkDir work("session_cut");
    MultiRun run(testsupport::mem_disk_new(std::vector<uint8_t>(8 << 20)), work.path, fake_enable_table());
    carvetest::build(&list_search_space, {{0, 511}, {4096, 1048575}, {2097152, 8388607}});
    scan_params.blocksize = 4096;
    scan_params.status = STATUS_EXT2_OFF;
    ASSERT_EQ(0, session_save(&list_search_space, &scan_params, &scan_options));
    const std::vector<uint8_t> whole = testsupport::read_file(SESSION_FILE_NAME);
    const std::string text = session_text();
    ASSERT_EQ(text.size() + SESSION_PADDING, whole.size());
    // Finds the last range line, 4096-16383, so the cuts below can fall inside it or right before
    // it.
    const size_t last_line = text.rfind("4096-");
    ASSERT_NE(std::string::npos, last_line);
    struct {
        const char *name;
        size_t size;
    } cuts[] = {
        {"in the last range line", last_line + 3},
        {"after a whole range line", last_line},
        {"at the end of the text", text.size()},
        {"in the padding", text.size() + SESSION_PADDING / 2},
        {"one byte short", whole.size() - 1},
    };
    for (const auto &c : cuts) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::write_file(SESSION_FILE_NAME, whole.data(), c.size));
        std::string device, command;
        carvetest::SpaceList list;
        testsupport::LogCapture log;
        EXPECT_EQ(-1, session_load(&device, &command, &list.head));
        EXPECT_TRUE(list_is_empty(&list.head));
        EXPECT_NE(std::string::npos, log.text().find("sorvane.ses file is cut short: the run starts afresh\n"));
    }
    // Bytes other than zeros where the padding lies are no padding.
    std::vector<uint8_t> spoilt = whole;
    // Only the last padding byte is changed; the length stays whole, so the refusal comes from the
    // content of the padding.
    spoilt.back() = 'x';
    ASSERT_TRUE(testsupport::write_file(SESSION_FILE_NAME, spoilt.data(), spoilt.size()));
    std::string device, command;
    carvetest::SpaceList list;
    EXPECT_EQ(-1, session_load(&device, &command, &list.head));
    // The whole session is taken.
    ASSERT_TRUE(testsupport::write_file(SESSION_FILE_NAME, whole.data(), whole.size()));
    // The list is still empty here because every refused load took nothing, so the result holds
    // only this file's ranges.
    EXPECT_EQ(0, session_load(&device, &command, &list.head));
    EXPECT_EQ((std::vector<carvetest::Range>{{0, 0}, {8, 2047}, {4096, 16383}}), carvetest::ranges(&list.head));
}

// A save the destination refuses part way (here no file may pass 40,000 bytes, less than
// the padding) leaves the last whole session as it was, and nothing half-written.
TEST(SessionFile, ASaveThatFailsKeepsTheLastWholeSession)
{
    WorkDir work("session_refused");
    MultiRun run(testsupport::mem_disk_new(std::vector<uint8_t>(8 << 20)), work.path, fake_enable_table());
    carvetest::build(&list_search_space, {{0, 511}, {4096, 1048575}, {2097152, 8388607}});
    scan_params.blocksize = 4096;
    scan_params.status = STATUS_EXT2_OFF;
    ASSERT_EQ(0, session_save(&list_search_space, &scan_params, &scan_options));
    const std::vector<uint8_t> before = testsupport::read_file(SESSION_FILE_NAME);
    // Runs the lambda under a 40000-byte file size limit and returns the lambda's code; the
    // removal makes the new session differ from the saved one.
    const int code = under_file_size_limit(40000, [&] {
        search_space_remove(&list_search_space, 0, 1048575);
        testsupport::LogCapture log;
        if (session_save(&list_search_space, &scan_params, &scan_options) != -1)
            return 1;
        return log.text().find("Can't write sorvane.ses file: File too large\n") != std::string::npos ? 0 : 2;
    });
    EXPECT_EQ(0, code) << "1: the save said it succeeded, 2: it said nothing";
    // The failed save must leave the earlier file byte for byte as it was.
    EXPECT_EQ(before, testsupport::read_file(SESSION_FILE_NAME));
    // No file named with the .part suffix may be left behind by the failed save.
    EXPECT_FALSE(work.exists(SESSION_FILE_NAME ".part"));
    // And saved again where it can be, it is the new one.
    search_space_remove(&list_search_space, 0, 1048575);
    ASSERT_EQ(0, session_save(&list_search_space, &scan_params, &scan_options));
    EXPECT_NE(std::string::npos, session_text().find("inter\n4096-16383\n"));
}

TEST(DiskscanStore, AppendAndLoad)
{
    WorkDir work("diskscan_store");
    MultiRun run(testsupport::mem_disk_new(std::vector<uint8_t>(4096)), work.path, fake_enable_table());
    const format_desc_t *jpg = nullptr;
    for (const format_enable_t &e : run.enable)
        if (e.descriptor != nullptr && strcmp(e.descriptor->extension, "jpg") == 0)
            jpg = e.descriptor;
    ASSERT_NE(nullptr, jpg);
    struct {
        const char *name;
        uint64_t start, size, expected;
        const format_desc_t *format;
    } files[] = {
        {"0000063.jpg", 32256, 20480, 18024, jpg},
        {"f0000100", 51200, 4096, 0, nullptr},
        {"out.1/0000200.tar.gz", 102400, 1ull << 33, 0, nullptr},
    };
    for (auto &f : files) {
        carved_file_t *c = carvetest::new_record(512);
        // The name goes through "%s" with the size of the field, so a long name is cut to fit and
        // stays terminated.
        snprintf(c->name, sizeof(c->name), "%s", f.name);
        c->location.start = f.start;
        c->size = f.size;
        c->expected_size = f.expected;
        c->descriptor = f.format;
        EXPECT_EQ(0, diskscan_store_append(c));
        free(c);
    }
    // Each append adds exactly one fixed-size record.
    EXPECT_EQ(3u * DISKSCAN_RECORD_SIZE, testsupport::read_file(DISKSCAN_FILE_NAME).size());
    // The format is kept as its place in the table, never as an address.
    std::vector<uint8_t> bytes = testsupport::read_file(DISKSCAN_FILE_NAME);
    // Reads a little-endian 32-bit value from the first record; it is the one-based place of jpg
    // in the enable table, hence the ref - 1.
    uint32_t ref = bytes[2056] | bytes[2057] << 8 | bytes[2058] << 16 | bytes[2059] << 24;
    EXPECT_EQ(jpg, run.enable[ref - 1].descriptor);

    // A record cut short at the end, and a name with no terminator.
    std::vector<uint8_t> cut = bytes;
    // Overwrites 2048 bytes of the second record from its eighth byte on with 'n', so no
    // terminator is left in that range.
    memset(cut.data() + DISKSCAN_RECORD_SIZE + 8, 'n', 2048);
    // Removing 100 bytes leaves the third record incomplete, so only two records load.
    cut.resize(cut.size() - 100);
    ASSERT_TRUE(testsupport::write_file(DISKSCAN_FILE_NAME, cut.data(), cut.size()));
    list_head_t list;
    list_init(&list);
    ASSERT_EQ(0, diskscan_store_load(&list));
    std::vector<carved_file_t *> loaded;
    list_for_each(pos, &list) loaded.push_back(list_entry(pos, carved_file_t, link));
    ASSERT_EQ(2u, loaded.size());
    EXPECT_STREQ("0000063.jpg", loaded[0]->name);
    EXPECT_EQ(32256u, loaded[0]->location.start);
    EXPECT_EQ(20480u, loaded[0]->size);
    EXPECT_EQ(18024u, loaded[0]->expected_size);
    EXPECT_STREQ("jpg", loaded[0]->extension);
    // The extension points into the name just past its last dot; "0000063." is 8 characters.
    EXPECT_EQ(loaded[0]->name + 8, loaded[0]->extension);
    EXPECT_EQ(jpg, loaded[0]->descriptor);
    // A name without a terminator is loaded as 2047 characters, so the load ends it within the
    // field.
    EXPECT_EQ(2047u, strlen(loaded[1]->name));
    EXPECT_EQ(nullptr, loaded[1]->descriptor);
    list_for_each_safe(pos, next, &list) free(list_entry(pos, carved_file_t, link));

    // All three whole records again.
    ASSERT_TRUE(testsupport::write_file(DISKSCAN_FILE_NAME, bytes.data(), bytes.size()));
    list_init(&list);
    ASSERT_EQ(0, diskscan_store_load(&list));
    std::vector<std::string> names;
    list_for_each(pos, &list) names.push_back(list_entry(pos, carved_file_t, link)->name);
    EXPECT_EQ((std::vector<std::string>{"0000063.jpg", "f0000100", "out.1/0000200.tar.gz"}), names);
    // Only the part after the last dot counts, so "tar.gz" gives "gz".
    EXPECT_STREQ("gz", list_entry(list.prev, carved_file_t, link)->extension);
    EXPECT_EQ(1ull << 33, list_entry(list.prev, carved_file_t, link)->size);
    list_for_each_safe(pos, next, &list) free(list_entry(pos, carved_file_t, link));
    unlink(DISKSCAN_FILE_NAME);
    // With no store file the load returns -1.
    EXPECT_EQ(-1, diskscan_store_load(&list));
}

// Editing partitions from command strings, and the console that lists a chosen
// partition's files with its superblock read from the backup copy.
#include "file_recovery/disk/log.h"
#include "file_recovery/partition/part_line.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_console.h"
#include "file_recovery/tables/part_tables.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"
#include "support/test_disks.h"
#include "support/writable_disk.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Sets the log mask to LOG_MASK_INITIAL on construction and keeps the mask it replaced, then puts
// that one back in the destructor, so a test's mask never carries into later tests.
struct LogMask {
    uint32_t old = set_log_mask(LOG_MASK_INITIAL);
    ~LogMask() { set_log_mask(old); }
};

TEST(ConsoleCommands, ParseRangedNumber)
{
    LogMask mask;
    const std::string long_prompt(300, 'p');
    struct {
        const char *text;
        uint64_t minimum, maximum;
        uint64_t result;
        const char *rest;
        // The exact text the call must log; empty means a parse that fails or succeeds without a
        // word.
        std::string log;
    } cases[] = {
        {"5", 0, 0, 5, "", ""},
        {"123456789012345", 0, 0, 123456789012345ull, "", ""},
        {"63,h,2", 1, 63, 63, ",h,2", ""},
        {",,7,8", 0, 10, 7, ",8", ""},
        {"64", 1, 63, 9, "", "Enter x (1-63) :Invalid value\n"},
        {"0", 1, 63, 9, "", "Enter x (1-63) :Invalid value\n"},
        {"99999999999999999999999,1", 0, 0, 9, ",1", "Enter x (0-0) :Invalid value\n"},
        {"x,1", 0, 10, 9, ",1", ""},
    };
    // Every call passes 9 as the default, so a 9 in the result column means the value was refused
    // and the default came back. A 0-0 range accepts any number, as in the "5" row, yet still
    // prints "(0-0)" when the digits overflow.
    for (auto &c : cases) {
        testsupport::LogCapture log;
        const char *cursor = c.text;
        // The number stops at the first comma and leading commas are skipped: ",,7,8" yields 7 and
        // leaves ",8". Text that starts with no digit, as in "x,1", returns the default, moves
        // nothing and logs nothing.
        EXPECT_EQ(c.result, parse_ranged_number(&cursor, 9, c.minimum, c.maximum, "Enter %s ", "x")) << c.text;
        EXPECT_STREQ(c.rest, cursor) << c.text;
        EXPECT_EQ(c.log, log.text()) << c.text;
    }
    // A null cursor and a null pointer to a cursor both give the default without touching
    // anything.
    const char *none = nullptr;
    EXPECT_EQ(9u, parse_ranged_number(&none, 9, 0, 0, "x"));
    EXPECT_EQ(9u, parse_ranged_number(nullptr, 9, 0, 0, "x"));
    // The prompt is cut at 199 characters.
    testsupport::LogCapture log;
    const char *cursor = "70";
    EXPECT_EQ(9u, parse_ranged_number(&cursor, 9, 1, 63, "%s", long_prompt.c_str()));
    // The range and the message come after the cut, so they still appear in full behind the 199
    // characters.
    EXPECT_EQ(std::string(199, 'p') + "(1-63) :Invalid value\n", log.text());
}

TEST(ConsoleCommands, ChangePartTypeByFormat)
{
    LogMask mask;
    disk_dev_t *disk = testsupport::writable_disk_new(1 << 30);
    struct {
        const part_table_t *arch;
        const char *text;
        // A pointer to the member each format keeps its type in, so one loop can read and seed the
        // right field for every format.
        uint32_t part_rec_t::*field;
        uint32_t before, after;
        const char *rest;
    } cases[] = {
        {&arch_i386, ",83", &part_rec_t::part_type_i386, 0x0C, 0x83, ""},
        {&arch_i386, "5", &part_rec_t::part_type_i386, 0x0C, 0x0C, ""}, // extended: refused
        {&arch_gpt, ",83", &part_rec_t::upart_type, 0, 0x83, ""},
        {&arch_mac, "af,12", &part_rec_t::part_type_mac, 8, 0xAF, ",12"},
        {&arch_sun, "82", &part_rec_t::part_type_sun, 255, 0x82, ""},
        {&arch_xbox, "1", &part_rec_t::part_type_xbox, 0, 1, ""},
        {&arch_humax, ",83", &part_rec_t::part_type_humax, 1, 1, ""}, // no setter: ignored
    };
    for (auto &c : cases) {
        part_rec_t *p = new_partition(c.arch);
        // Seeding a known value shows both a change and a refusal. The type is read as
        // hexadecimal: "83" becomes 0x83 and "af" becomes 0xAF.
        p->*c.field = c.before;
        testsupport::LogCapture log;
        const char *cursor = c.text;
        change_part_type_cmd(disk, p, &cursor);
        EXPECT_EQ(c.after, p->*c.field) << c.arch->name << " " << c.text;
        EXPECT_STREQ(c.rest, cursor) << c.arch->name;
        // Logged whenever the format took the number to its setter.
        EXPECT_EQ(c.arch != &arch_humax, log.text().find("Change partition type:\n") == 0) << c.arch->name;
        free(p);
    }
    // The GPT record keeps its own operations: no type code of its own.
    EXPECT_EQ(nullptr, arch_gpt.set_type_code);
    part_rec_t *p = new_partition(&arch_i386);
    // A null cursor reads no number and leaves the fresh record's zero type unchanged.
    change_part_type_cmd(disk, p, nullptr);
    EXPECT_EQ(0u, p->part_type_i386);
    free(p);
    disk->clean(disk);
}

// Renders each record as status letter, start and length in sectors, and type in hex, each ending
// in ';'. GPT records report upart_type, the field the GPT row of the type test sets.
std::string rows(const disk_dev_t *disk, const part_node_t *list)
{
    std::string text;
    for (const part_node_t *n = list; n != nullptr; n = n->next) {
        const part_rec_t *p = n->part;
        char row[128];
        snprintf(row, sizeof(row), "%c %llu+%llu %X;", status_letter(p),
                 static_cast<unsigned long long>(p->part_offset / disk->sector_size),
                 static_cast<unsigned long long>(p->part_size / disk->sector_size),
                 p->arch == &arch_gpt ? p->upart_type : p->arch->get_type_code(p));
        text += row;
    }
    return text;
}

// One disk of 131 cylinders of 255 heads and 63 sectors; each row adds its commands in
// turn to one list of its format.
TEST(ConsoleCommands, AddPartitionByFormat)
{
    LogMask mask;
    using add_fn = part_node_t *(*)(part_node_t *, disk_dev_t *, const char **);
    struct {
        const char *what;
        add_fn add;
        std::vector<const char *> commands;
        // Worked number for the first Intel row: C/H/S 0/1/1 is sector (0*255+1)*63 = 63, and
        // 9/254/63 is sector (9*255+254)*63+62 = 160649, so the size is 160649-63+1 = 160587. A
        // Sun or Humax cylinder is 255*63 = 16065 sectors, so cylinder 3 starts at 48195.
        const char *rows;
    } cases[] = {
        {"Intel: bootable, then primary, then logical", add_partition_i386,
         {"c,0,h,1,s,1,C,9,H,254,S,63,T,c", "c,10,h,0,s,1,C,19,H,254,S,63,T,83", "c,20,h,1,s,1,C,29,H,254,S,63,T,7"},
         "* 63+160587 C;P 160650+160650 83;L 321363+160587 7;"},
        {"Intel: no type, end before start, cylinder out of range", add_partition_i386,
         {"c,0,h,1,s,1,C,9,H,254,S,63", "c,9,h,1,s,1,C,3,T,83", "c,500,h,1,s,1,C,0,H,1,S,1,T,83"}, ""},
        {"EFI GPT by sector; the type is the file system's", add_partition_gpt,
         {"s,2048,S,4095,T,b", "s,3000,S,5000,T,83"}, "P 2048+2048 B;D 3000+2001 83;"},
        {"Mac by sector, Unknown by default", add_partition_mac, {"s,64,S,127", "s,127,S,64"}, "P 64+64 8;"},
        {"Sun by cylinder", add_partition_sun, {"c,1,C,2,T,83", "c,5,C,4,T,83"}, "P 16065+32130 83;"},
        {"Humax by cylinder, its one type", add_partition_humax, {"c,3,C,3"}, "P 48195+16065 1;"},
        {"XBox by sector, FATX only when typed", add_partition_xbox, {"s,1024,S,2047", "s,1024,S,2047,T,1"},
         "P 1024+1024 1;"},
    };
    for (auto &c : cases) {
        disk_dev_t *disk = testsupport::writable_disk_new(1 << 30);
        // 1 GiB over 255*63*512 = 8225280-byte cylinders is 130.5, and the disk counts it as 131.
        ASSERT_EQ(131u, disk->cylinders);
        part_node_t *list = nullptr;
        for (const char *command : c.commands) {
            const char *cursor = command;
            // Each call returns the list head, which can change, so the result replaces the list
            // before the next command.
            list = c.add(list, disk, &cursor);
        }
        EXPECT_EQ(c.rows, rows(disk, list)) << c.what;
        free_partition_list(list);
        disk->clean(disk);
    }
    // A disk without a geometry divides by nothing.
    disk_dev_t *flat = testsupport::writable_disk_new(1 << 20);
    // Zeroing the geometry sends the cylinder-based adders down their zero-divisor path. The loop
    // checks only that each call returns and its list can be freed.
    flat->heads_per_cylinder = 0;
    flat->sectors_per_head = 0;
    flat->cylinders = 0;
    for (add_fn add : {add_partition_i386, add_partition_sun, add_partition_humax}) {
        const char *cursor = "c,1,C,2,h,0,H,0,s,1,S,1,T,83";
        part_node_t *list = add(nullptr, flat, &cursor);
        free_partition_list(list);
    }
    flat->clean(flat);
}

// Standard input for the console, from a pipe holding the text.
struct StdinFrom {
    // A duplicate of the real standard input, kept so the destructor can put it back after the
    // pipe has replaced it.
    int saved;
    explicit StdinFrom(const std::string &text)
    {
        int fds[2];
        EXPECT_EQ(0, pipe(fds));
        // The whole text goes into the pipe before the console runs, so it has to fit the pipe's
        // buffer or this write blocks.
        EXPECT_EQ(static_cast<ssize_t>(text.size()), write(fds[1], text.data(), text.size()));
        // Closing the write end makes reads reach end of file after the text; this is how the
        // empty input gives the console its end of input.
        close(fds[1]);
        saved = dup(STDIN_FILENO);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        // Clears the end-of-file and error flags that an earlier pipe left on the stdio stream, so
        // reading starts afresh on the new descriptor.
        clearerr(stdin);
    }
    ~StdinFrom()
    {
        dup2(saved, STDIN_FILENO);
        close(saved);
        clearerr(stdin);
    }
};

// A FAT32 volume whose boot sector is gone: the None table finds the copy at sector 6,
// the listing reads it in place of sector 0, and sector 0 reads as zeros once more when
// the console is done. The end of the input picks the first partition too.
TEST(AdvancedConsole, ListsFilesThroughTheBackupBootSector)
{
    LogMask mask;
    disk_dev_t *disk = testsupport::fixture_image_disk("fat32");
    // Zeroes the first 512 bytes of the image, which forces the superblock to come from the
    // backup.
    std::fill_n(testsupport::mem_disk_bytes(disk).begin(), 512, 0);
    disk->arch = &arch_none;
    // Kept so the check below can show that the console restores the disk's read function once it
    // is done.
    const auto pread_before = disk->pread;
    for (const char *input : {"1\n", "", "7\n"}) {
        std::string text;
        {
            StdinFrom in(input);
            testsupport::LogCapture log;
            interface_advanced_console(disk, 0);
            text = log.text();
        }
        EXPECT_NE(std::string::npos, text.find("\nInterface Advanced\n")) << input;
        EXPECT_NE(std::string::npos, text.find("FAT32 found using backup sector")) << input;
        for (const char *name : {"readme.txt", "report.txt", "photo.jpg"})
            EXPECT_NE(std::string::npos, text.find(name)) << input << name << "\n" << text;
        // A deleted file's line starts with its mark.
        const size_t deleted = text.find("deleted_note.txt");
        ASSERT_NE(std::string::npos, deleted) << input;
        // The character just after the newline that precedes the name is the first one on that
        // line.
        EXPECT_EQ('X', text[text.rfind('\n', deleted) + 1]) << input;
        EXPECT_EQ(pread_before, disk->pread) << input;
        uint8_t sector0[512];
        // Reading sector 0 through the restored function must give the zeros written above, not
        // the backup boot sector.
        ASSERT_EQ(512, disk->pread(disk, sector0, 512, 0));
        EXPECT_TRUE(std::all_of(sector0, sector0 + 512, [](uint8_t b) { return b == 0; })) << input;
    }
    disk->clean(disk);
}

TEST(AdvancedConsole, NothingWithoutATable)
{
    LogMask mask;
    disk_dev_t *disk = testsupport::writable_disk_new(1 << 20);
    disk->arch = &arch_mac;
    StdinFrom in("1\n");
    testsupport::LogCapture log;
    interface_advanced_console(disk, 0);
    // With nothing found in a blank disk read as Mac, the console prints only its title.
    EXPECT_EQ("\nInterface Advanced\n", log.text());
    disk->clean(disk);
}

TEST(AdvancedConsole, CommandsSelectByOrder)
{
    LogMask mask;
    disk_dev_t *disk = testsupport::file_disk_new(testsupport::fixture_image_file("table-mac"));
    disk->arch = &arch_mac;
    struct {
        const char *commands;
        const char *label;
        const char *rest;
    } cases[] = {
        {"list,2,superblock", "Locate HFS/HFS+ backup volume header", ""},
        {"list,5,superblock", "Locate ext2/ext3/ext4 backup superblock", ""},
        {"list,2,type,5,9,boot", "Locate ext2/ext3/ext4 backup superblock", "9,boot"},
        {"copy,undelete,addpart", nullptr, ""},
        {"list,frob,2", nullptr, "frob,2"},
    };
    for (auto &c : cases) {
        testsupport::LogCapture log;
        const char *cursor = c.commands;
        // The call returns the label of the action the commands reached, or null, and moves the
        // cursor past what it consumed. An unknown word such as "frob" stops parsing there and is
        // left in place, and a run that reaches no such action returns null.
        const char *label = run_advanced_commands(disk, 0, &cursor);
        if (c.label == nullptr)
            EXPECT_EQ(nullptr, label) << c.commands;
        else
            EXPECT_STREQ(c.label, label) << c.commands;
        EXPECT_STREQ(c.rest, cursor) << c.commands;
        // Every run starts by logging the console's title.
        EXPECT_EQ(0u, log.text().find("\nInterface Advanced\n"));
    }
    disk->clean(disk);
}

} // namespace

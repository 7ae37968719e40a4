/*
 * Tests how a user's custom signature file is parsed and how the header check built from it
 * behaves. Each case parses text through signature_file_parse or register_signatures_custom. It
 * then reads the user list back with entries() and counts the index's signatures with
 * registered(), so the two must agree. A Clean declared at the top of each case empties both lists
 * when the case ends, so the next case starts from nothing, and LogCapture collects what the
 * parser logged.
 */
#include "user_files_test_util.h"

#include "carve_test_util.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/carve/user_signatures.h"
#include "support/fixtures.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {

// One parsed signature: bytes holds the pattern as raw bytes, embedded zeros included, so ==
// compares lengths as well.
struct Entry {
    std::string extension;
    uint32_t offset;
    std::string bytes;
    bool operator==(const Entry &o) const
    {
        return extension == o.extension && offset == o.offset && bytes == o.bytes;
    }
};

// Prints the pattern in hex so that a failed EXPECT_EQ shows unprintable bytes; std::dec puts the
// stream back after each byte.
std::ostream &operator<<(std::ostream &os, const Entry &e)
{
    os << "{" << e.extension << ", " << e.offset << ",";
    for (unsigned char c : e.bytes)
        os << " " << std::hex << static_cast<int>(c) << std::dec;
    return os << "}";
}

// The entries of the user's list in the order of the file.
std::vector<Entry> entries()
{
    std::vector<Entry> out;
    for (const user_signature_t *s = user_signature_list; s != nullptr; s = s->next)
        out.push_back({s->extension, s->offset, std::string(reinterpret_cast<const char *>(s->bytes), s->length)});
    // The list holds the newest entry first, so reversing it gives file order.
    std::reverse(out.begin(), out.end());
    return out;
}

// Every signature the index got: the same entries, and nothing else.
size_t registered()
{
    size_t n = 0;
    list_for_each(pos, &signature_list) {
        const signature_t *s = list_entry(pos, signature_t, link);
        // Each signature must use the custom header check; any other would mean something besides
        // the user's entries was registered.
        EXPECT_EQ(header_check_custom, s->header_check);
        n++;
    }
    return n;
}

// Declared first in each case, it empties the index and the user list when the case's scope ends,
// so registered() and entries() see only that case's entries.
struct Clean {
    ~Clean()
    {
        signature_index_free();
        user_signatures_free();
    }
};

// The format whose registration reads the user's file; each test's stat points to it.
format_desc_t custom{"custom", "Own custom signatures", 0, 0, 1, 1, register_signatures_custom};

} // namespace

TEST(SignatureFile, ParsesEntriesUntilTheFirstError)
{
    // A pattern of 600 0xab bytes written as one hex run of 1200 digits.
    const std::string hex600 = "big 0 0x" + [] {
        std::string s;
        for (int i = 0; i < 600; i++)
            s += "ab";
        return s;
    }();
    // Worked values: 0X1f gives 31; 077 gives 77 (decimal, not octal); a line with no offset gets
    // 0. A pattern must end within 65536 bytes: 65534 + 2 does, 65535 + 2 does not.
    struct {
        const char *what;
        std::string text;
        std::vector<Entry> entries;
        std::string rest; // where parsing stopped
    } cases[] = {
        {"string, hex run and character", "abc 0x10 \"AB\" 0x4344 'E'\n", {{"abc", 16, "ABCDE"}}, ""},
        {"escape in a string", "abc 4 \"A\\tB\"", {{"abc", 4, "A\tB"}}, ""},
        {"all escapes", "esc 0 \"\\b\\n\\r\\t\\0\\q\\\\\\\"\" '\\n' '\\''",
         {{"esc", 0, std::string("\b\n\r\t\0q\\\"\n'", 10)}}, ""},
        {"commas and CR between items", "abc 0 'A','B' , 0x43\r\n", {{"abc", 0, "ABC"}}, ""},
        {"empty pattern: dropped, the next line read", "abc 0 \"\"\ndef 2 'x'\n", {{"def", 2, "x"}}, ""},
        {"offset forms", "a 0X1f 'A'\nb 077 'B'\nc 'C'\n", {{"a", 31, "A"}, {"b", 77, "B"}, {"c", 0, "C"}}, ""},
        {"unknown item", "abc 0 'A'\ndef 0 xyz 'B'\nghi 0 'C'\n", {{"abc", 0, "A"}}, "xyz 'B'\nghi 0 'C'\n"},
        {"comments and blank lines", "# mine\n\n   \n\t\r\nabc 0 'A'\n\n# end", {{"abc", 0, "A"}}, ""},
        {"hex run longer than the first buffer", hex600, {{"big", 0, std::string(600, '\xab')}}, ""},
        {"a lone quote ends the text", "abc 0 'A'\ndef 0 '", {{"abc", 0, "A"}}, ""},
        {"unclosed character", "abc 0 'AB'\n", {}, "'AB'\n"},
        {"unclosed string", "abc 0 'A'\ndef 0 \"AB", {{"abc", 0, "A"}}, "\"AB"},
        {"an extension alone", "abc", {}, ""},
        {"a signature outside the header bytes is left out", "far 65535 \"AB\"\nnear 65534 \"AB\"\n",
         {{"near", 65534, "AB"}}, ""},
        {"extensions that would leave the folder", "a/b 0 'A'\nc\\d 0 'B'\n..x 0 'C'\nx.. 0 'D'\nok.1 0 'E'\n",
         {{"ok.1", 0, "E"}}, ""},
        {"an extension too long for a name", std::string(3000, 'e') + " 0 'A'\nok 0 'B'\n", {{"ok", 0, "B"}}, ""},
    };
    for (auto &c : cases) {
        Clean clean;
        format_stat_t stat{0, 0, &custom};
        testsupport::LogCapture log;
        // rest points into the text at the item that stopped parsing; an empty string means the
        // whole text was read.
        const char *rest = signature_file_parse(&stat, c.text.c_str());
        EXPECT_EQ(c.rest, std::string(rest)) << c.what;
        EXPECT_EQ(c.entries, entries()) << c.what;
        EXPECT_EQ(c.entries.size(), registered()) << c.what;
        // Every kept entry is logged as it is registered.
        for (const Entry &e : c.entries)
            EXPECT_NE(std::string::npos, log.text().find("register a signature for " + e.extension + "\n")) << c.what;
    }
}

TEST(SignatureFile, RefusedExtensionsAreLogged)
{
    Clean clean;
    format_stat_t stat{0, 0, &custom};
    testsupport::LogCapture log;
    signature_file_parse(&stat, "../x 0 'A'\n");
    // A refused extension is logged, and nothing reaches the user list.
    EXPECT_EQ("Signature refused: extension ../x\n", log.text());
    EXPECT_EQ(nullptr, user_signature_list);
}

TEST(SignatureFile, IsReadAfreshForEveryPass)
{
    userfiles::Places places(testsupport::scratch_dir("sig_read_home"), testsupport::scratch_dir("sig_read_work"));
    Clean clean;
    format_stat_t stat{0, 0, &custom};
    auto put = [](const std::string &path, const std::string &text) {
        ASSERT_TRUE(testsupport::write_file(path, text.data(), text.size()));
    };
    // A file in the working directory too; while HOME has its own, only HOME's is read.
    put(places.work + "/sorvane.sig", "wrk 0 'W'\n");
    put(places.home + "/.sorvane.sig", "one 0 'A'\ntwo 0 'B'\n");
    {
        testsupport::LogCapture log;
        register_signatures_custom(&stat);
        EXPECT_EQ((std::vector<Entry>{{"one", 0, "A"}, {"two", 0, "B"}}), entries());
        // find returning 0 means opening the HOME file is the first thing logged.
        EXPECT_EQ(0u, log.text().find("Open signature file " + places.home + "/.sorvane.sig\n"));
    }
    // The next pass: the index of the last one is gone, the file has changed.
    signature_index_free();
    // For four, the offset 1 and 0x44 read, then xyz stops parsing, so four is dropped and only
    // three is kept.
    put(places.home + "/.sorvane.sig", "three 0 'C'\nfour 1 0x44 xyz\n");
    {
        testsupport::LogCapture log;
        register_signatures_custom(&stat);
        EXPECT_EQ((std::vector<Entry>{{"three", 0, "C"}}), entries());
        EXPECT_EQ(1u, registered());
        EXPECT_NE(std::string::npos, log.text().find("Can't parse signature: xyz\n\n"));
    }
    // Without one under HOME, the working directory's is read.
    signature_index_free();
    unlink((places.home + "/.sorvane.sig").c_str());
    register_signatures_custom(&stat);
    EXPECT_EQ((std::vector<Entry>{{"wrk", 0, "W"}}), entries());
    // A file over 100 MiB is not read at all.
    signature_index_free();
    int fd = open((places.home + "/.sorvane.sig").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(10, write(fd, "big 0 'Z'\n", 10));
    // 104857601 is 100 MiB plus one byte; ftruncate pads the valid line with zeros, so the size
    // alone decides.
    ASSERT_EQ(0, ftruncate(fd, 104857601));
    close(fd);
    register_signatures_custom(&stat);
    EXPECT_EQ(nullptr, user_signature_list);
    EXPECT_EQ(0u, registered());
}

TEST(SignatureFile, HeaderCheckTakesTheLastMatchingLine)
{
    Clean clean;
    format_stat_t stat{0, 0, &custom};
    signature_file_parse(&stat, "old 0 \"SIG\"\nnew 0 \"SIG\"\nfar 4 \"TAIL\"\n");
    // A zeroed 64 KiB block, as large as the bound on offset plus length in the parse cases.
    uint8_t block[65536] = {};
    carved_file_t *nf = carvetest::new_record(4096);
    nf->size = 99;
    memcpy(block, "SIG", 3);
    // old and new both match SIG at offset 0; the later line wins, and a match sets size to 0 from
    // the 99 set above.
    EXPECT_EQ(1, header_check_custom(block, sizeof(block), 0, nullptr, nf));
    EXPECT_STREQ("new", nf->extension);
    EXPECT_EQ(0u, nf->size);
    // Writing 8 bytes over the start removes SIG, leaving only TAIL at offset 4.
    memcpy(block, "xxxxTAIL", 8);
    EXPECT_EQ(1, header_check_custom(block, sizeof(block), 0, nullptr, nf));
    EXPECT_STREQ("far", nf->extension);
    memcpy(block, "SIxxTAIx", 8);
    // SI and TAI are only prefixes of the patterns, so nothing matches and the check returns 0.
    EXPECT_EQ(0, header_check_custom(block, sizeof(block), 0, nullptr, nf));
    free(nf);
}

// The text routines: the text set, UTF-8 into 8-bit text, runs of text, and the block
// checks that end text files, PostScript, preference files and hexadecimal dumps.
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/txt.h"
#include "text_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace fmttest;

namespace {

// A heap copy of exactly the bytes, so that reading past them trips the sanitizer.
struct Exact {
    // One byte is allocated for empty input, so the call is never malloc(0). Copying is deleted
    // because the destructor frees p.
    uint8_t *p;
    size_t n;
    explicit Exact(const bytes_t &b) : p(static_cast<uint8_t *>(malloc(b.size() ? b.size() : 1))), n(b.size())
    {
        std::copy(b.begin(), b.end(), p);
    }
    ~Exact() { free(p); }
    Exact(const Exact &) = delete;
    Exact &operator=(const Exact &) = delete;
};

TEST(TextSet, HoldsTheWesternTextBytes)
{
    // Counts all 256 byte values, 162 of which are in the text set. The checks after show that
    // tab, line feed, carriage return and backspace are in, and that values outside 0 to 255 are
    // rejected rather than wrapped.
    int count = 0;
    for (int v = 0; v < 256; v++)
        count += is_text_char(v) ? 1 : 0;
    EXPECT_EQ(162, count);
    for (int v : {0x09, 0x0A, 0x0D, 0x08, 0x20, 0x7E, 0x80, 0xA0, 0xE9, 0xFC})
        EXPECT_TRUE(is_text_char(v)) << v;
    for (int v : {0, 0x0B, 0x1B, 0x7F, 0x81, 0xC3, 0xF3, 0xFF, -1, 256, 0x4E2D})
        EXPECT_FALSE(is_text_char(v)) << v;
}

TEST(TextSet, EveryStartingByteIsASignature)
{
    // With only format_txt registered, every signature must sit at offset 0 and in the bucket of
    // its first byte.
    OnlyFormat only(&format_txt);
    std::vector<int> starts;
    std::set<bytes_t> marks;
    list_for_each(ipos, &signature_index_list) {
        signature_index_t *index = list_entry(ipos, signature_index_t, link);
        for (int v = 0; v < 256; v++)
            list_for_each(spos, &index->buckets[v]) {
                const signature_t *s = list_entry(spos, signature_t, link);
                EXPECT_EQ(0u, s->offset);
                EXPECT_EQ(v, s->bytes[0]);
                if (s->length == 1)
                    starts.push_back(v);
                else
                    marks.insert(bytes_t(s->bytes, s->bytes + s->length));
            }
    }
    // One-byte starts number 167, five more than the 162 text bytes. The loop below checks that
    // five UTF-8 lead bytes are among them, and 0xC3 is one the text set lacks.
    EXPECT_EQ(167u, starts.size());
    // And the byte-order marks.
    EXPECT_EQ((std::set<bytes_t>{{0xEF, 0xBB, 0xBF}, {0xFF, 0xFE}, {0xFE, 0xFF}}), marks);
    for (int lead : {0xC2, 0xC3, 0xC5, 0xC6, 0xCB})
        EXPECT_NE(starts.end(), std::find(starts.begin(), starts.end(), lead)) << lead;
}

TEST(Utf8To8bit, ConvertsWhatItMapsAndStopsAtTheRest)
{
    // converted counts the input bytes used, and out the 8-bit bytes written, which can be fewer:
    // nine bytes of three-byte sequences become three.
    struct Case {
        const char *what;
        bytes_t in;
        size_t converted;
        bytes_t out;
    } cases[] = {
        {"ASCII lowered", text("AbC\n"), 4, text("abc\n")},
        {"en dash, curly quote, euro", {0xE2, 0x80, 0x93, 0xE2, 0x80, 0x9C, 0xE2, 0x82, 0xAC}, 9, {0x96, 0x93, 0x80}},
        {"no-break space, o acute, e acute", {0xC2, 0xA0, 0xC3, 0xB3, 0xC3, 0xA9}, 6, {0x20, 0xA2, 0xE9}},
        {"OE ligature, florin, tilde", {0xC5, 0x92, 0xC6, 0x92, 0xCB, 0x9C}, 6, {0x8C, 0x83, 0x98}},
        {"Chinese stops", {'a', 0xE4, 0xB8, 0xAD, 'b'}, 1, text("a")},
        {"n tilde is outside the set", {'a', 0xC3, 0xB1}, 1, text("a")},
        {"NUL stops", {'a', 0, 'b'}, 1, text("a")},
        {"8-bit byte outside the set", {'a', 0x81}, 1, text("a")},
        {"8-bit e acute kept", {0xE9, 't', 0xE9}, 3, {0xE9, 't', 0xE9}},
        // A lead byte whose sequence the length cuts off is an 8-bit character.
        {"lead at the end", {'a', 0xE2}, 2, {'a', 0xE2}},
        {"two-byte lead at the end", {'a', 0xC9}, 2, {'a', 0xC9}},
        {"three-byte lead before the end", {'a', 0xE2, 0x80}, 3, {'a', 0xE2, 0x80}},
    };
    // Conversion stops before a character outside the 8-bit set, a NUL or an unmapped 8-bit byte,
    // and returns the count of bytes before it. ASCII letters come out lowered, and a lead byte
    // cut off by the length is copied unchanged.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Exact in(c.in);
        // One byte longer than the input and filled with 0xEE, so the check for a NUL after the
        // output shows that utf8_to_8bit terminates it.
        bytes_t out(c.in.size() + 1, 0xEE);
        EXPECT_EQ(c.converted, utf8_to_8bit(out.data(), in.p, in.n));
        EXPECT_EQ(c.out, bytes_t(out.begin(), out.begin() + static_cast<long>(c.out.size())));
        EXPECT_EQ(0, out[c.out.size()]);
    }
}

TEST(Utf8ValidLength, WellFormedUtf8AndWesternBytesAreText)
{
    // length is the number of leading bytes that count as text. Well-formed UTF-8 up to four bytes
    // and Western 8-bit bytes pass; NUL, escape, overlong forms, surrogates, C1 controls and code
    // points past U+10FFFF stop it. A sequence cut off by the end counts to the end, so 'a', 0xE2,
    // 0x80 gives 3.
    struct Case {
        const char *what;
        bytes_t in;
        size_t length;
    } cases[] = {
        {"ASCII", text("line\r\n\tx"), 8},
        {"n tilde", {'a', 0xC3, 0xB1, 'b'}, 4},
        {"en dash", {'a', 0xE2, 0x80, 0x93, 'b'}, 5},
        {"Chinese", {0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87}, 6},
        {"four bytes", {0xF0, 0x9F, 0x98, 0x80, 'x'}, 5},
        {"8-bit e acute before ASCII", {0xE9, 't', 0xC9, 'e'}, 4},
        {"NUL", {'a', 0, 'b'}, 1},
        {"escape", {'a', 0x1B}, 1},
        {"overlong two bytes", {'a', 0xC0, 0xAF}, 1},
        {"overlong three bytes", {'a', 0xE0, 0x80, 0xAF}, 1},
        {"surrogate", {'a', 0xED, 0xA0, 0x80}, 1},
        {"C1 control", {'a', 0xC2, 0x85}, 1},
        {"past U+10FFFF", {'a', 0xF4, 0x90, 0x80, 0x80}, 1},
        {"8-bit byte outside the set", {'a', 0x81}, 1},
        {"sequence cut off by the length", {'a', 0xE2, 0x80}, 3},
        {"lead alone at the end", {'a', 0xC3}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Exact in(c.in);
        EXPECT_EQ(c.length, utf8_valid_length(in.p, in.n));
    }
}

TEST(TxtMemmem, MatchesStartAtOrBeforeTheLastStart)
{
    // The last argument is the last start allowed: "bc" at 1 is found with a limit of 1 and missed
    // with a limit of 0.
    const bytes_t hay = text("abcabc");
    const bytes_t needle = text("bc");
    EXPECT_EQ(hay.data() + 1, txt_memmem(hay.data(), hay.size(), needle.data(), 2, 1));
    EXPECT_EQ(nullptr, txt_memmem(hay.data(), hay.size(), needle.data(), 2, 0));
    // From index 2 the four bytes are "cabc", where "bc" starts 2 bytes in, which is index 4 of
    // hay.
    EXPECT_EQ(hay.data() + 4, txt_memmem(hay.data() + 2, 4, needle.data(), 2, 10));
    // A haystack shorter than the needle finds nothing, whatever the limit.
    EXPECT_EQ(nullptr, txt_memmem(hay.data(), 1, needle.data(), 2, 10));
}

// A window of the previous and the new block of a file whose size before the new block
// is file_size; prev and next go at the given window indexes.
struct Window {
    // w holds the previous block and then the new one, 2 * blocksize bytes of fill. at writes
    // bytes at a window index and returns the window for chaining, and run hands the check an
    // exact heap copy.
    bytes_t w;
    uint32_t bs;
    explicit Window(uint32_t blocksize, uint8_t fill = 'x') : w(2 * blocksize, fill), bs(blocksize) {}
    Window &at(size_t k, const bytes_t &b)
    {
        std::copy(b.begin(), b.end(), w.begin() + static_cast<long>(k));
        return *this;
    }
    int run(block_check_t check, carved_file_t *f)
    {
        Exact e(w);
        return check(e.p, static_cast<uint32_t>(e.n), f);
    }
};

// One block check on a block of 'x' holding lead at its start and bytes at an index.
struct BlockCase {
    const char *what;
    uint64_t size;     // file size before the block
    uint64_t expected; // expected size before the block
    size_t at;         // index in the new block of the bytes
    bytes_t bytes;
    // result is what the check returns, and new_expected is the expected size it leaves behind.
    int result;
    uint64_t new_expected;
};

// Each case starts from a record with the given size and expected size. lead goes at the start of
// the new block and the case's bytes go at index at within it; every other byte is 'x'.
void run_block_cases(block_check_t check, const bytes_t &lead, const std::vector<BlockCase> &cases)
{
    const uint32_t bs = 512;
    for (const BlockCase &c : cases) {
        SCOPED_TRACE(c.what);
        Record r(bs);
        r->size = c.size;
        r->expected_size = c.expected;
        Window w(bs);
        w.at(bs, lead).at(bs + c.at, c.bytes);
        EXPECT_EQ(c.result, w.run(check, r.f));
        EXPECT_EQ(c.new_expected, r->expected_size);
    }
}

TEST(TextBlockCheck, TheRunOfTextEndsTheFile)
{
    // A block that is all text extends the expected size by 512. A run of 20 text bytes before
    // binary is counted (532), but a run of 4 is not, unless a NUL ends it, which marks the file's
    // last bytes: 516, or 4 on the first block.
    run_block_cases(block_check_txt, {}, {
        {"all text", 512, 512, 0, {}, DC_CONTINUE, 1024},
        {"n tilde, en dash and Chinese go on", 512, 512, 100,
         {0xC3, 0xB1, 0xE2, 0x80, 0x93, 0xE4, 0xB8, 0xAD}, DC_CONTINUE, 1024},
        {"20 bytes then binary", 512, 512, 20, {0x01}, DC_STOP, 532},
        {"4 bytes then binary: no evidence", 512, 512, 4, {0x01}, DC_STOP, 512},
        {"4 bytes then binary on the first block", 0, 0, 4, {0x01}, DC_STOP, 0},
        {"4 bytes then NUL: the file's last bytes", 512, 512, 4, {0}, DC_STOP, 516},
        {"4 bytes then NUL on the first block", 0, 0, 4, {0}, DC_STOP, 4},
        {"NUL first", 512, 512, 0, {0}, DC_STOP, 512},
    });
}

TEST(TextBlockCheck, ASequenceAcrossTheBlockBoundaryIsText)
{
    const uint32_t bs = 512;
    // "中" split after its lead byte, then after its second byte.
    for (size_t split : {1u, 2u}) {
        SCOPED_TRACE(split);
        const bytes_t han = {0xE4, 0xB8, 0xAD};
        // Two blocks of 'x' with the three bytes of U+4E2D across the boundary, then 30 'y', make
        // 1054 bytes of text, so the expected size is the whole data.
        bytes_t data(2 * bs, 'x');
        memcpy(data.data() + bs - split, han.data(), 3);
        data.resize(2 * bs + 30, 'y');
        Record r(bs);
        r->block_check = block_check_txt;
        EXPECT_EQ(DC_STOP, feed(data, r.f, bs));
        EXPECT_EQ(data.size(), r->expected_size);
    }
}

// UTF-16 text of the given characters, in either byte order.
bytes_t utf16_text(const std::u16string &s, bool big_endian)
{
    bytes_t b;
    for (char16_t c : s) {
        b.push_back(static_cast<uint8_t>(big_endian ? c >> 8 : c & 0xFF));
        b.push_back(static_cast<uint8_t>(big_endian ? c & 0xFF : c >> 8));
    }
    return b;
}

TEST(Utf16BlockCheck, TheRunOfCharactersEndsTheFile)
{
    const uint32_t bs = 512;
    std::u16string line;
    // Each repetition is 17 units: Latin-1 letters, an en dash, two Han characters and CRLF. 18
    // repetitions make 306 units, or 612 bytes.
    while (line.size() < 300)
        line += u"Caf\u00e9 na\u00efve \u2013 \u4e2d\u6587\r\n";
    // After the 2-byte mark, 254 'a' units end at byte 510. The emoji's high surrogate then fills
    // bytes 510 and 511 and its low one fills 512 and 513, across the block boundary.
    std::u16string pair_across = std::u16string(bs / 2 - 2, u'a') + u"\U0001F600" + line;
    struct Case {
        const char *what;
        std::u16string text; // after the mark
        std::u16string tail; // what ends it: nothing (zeros follow), or a unit that is no text
        bool big_endian;
        uint64_t end;        // the expected size: the mark and the text
    } cases[] = {
        {"zeros after it", line, u"", false, 2 + 2 * line.size()},
        {"big-endian", line, u"", true, 2 + 2 * line.size()},
        {"a pair across the blocks", pair_across, u"", false, 2 + 2 * pair_across.size()},
        {"a C1 control", line, u"\u0085xyz", false, 2 + 2 * line.size()},
        {"half a pair", line, u"\xdc00xyz", false, 2 + 2 * line.size()},
        {"a non-character", line, u"\xffff", true, 2 + 2 * line.size()},
    };
    // The text ends where the data runs out or at the tail's first unit, which is not text: a C1
    // control, a lone low surrogate or U+FFFF. The expected size counts the mark and the text,
    // never the tail.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bytes_t data = c.big_endian ? bytes_t{0xFE, 0xFF} : bytes_t{0xFF, 0xFE};
        put(data, data.size(), utf16_text(c.text + c.tail, c.big_endian));
        Record r(bs);
        r->block_check = c.big_endian ? block_check_txt_utf16be : block_check_txt_utf16le;
        EXPECT_EQ(DC_STOP, feed(data, r.f, bs));
        EXPECT_EQ(c.end, r->expected_size);
    }
}

TEST(Utf16ToUtf8, ConvertsUpToWhatIsNoText)
{
    struct Case {
        const char *what;
        std::u16string in;
        std::string out;
    } cases[] = {
        {"letters of every width", u"a\u00e9\u4e2d\U0001F600", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {"up to a NUL", std::u16string(u"ab\0cd", 5), "ab"},
        {"up to half a pair", u"ab\xd800x", "ab"},
        {"up to a non-character", u"ab\xfffe", "ab"},
    };
    // Each case runs in both byte orders. Output stops before a NUL, a lone surrogate or a
    // non-character, and n is the number of bytes written.
    for (const Case &c : cases) {
        for (const bool big_endian : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (big_endian ? " big-endian" : ""));
            const bytes_t in = utf16_text(c.in, big_endian);
            // Three UTF-8 bytes per UTF-16 unit, plus one, leaves room for any conversion, since a
            // pair of units gives four bytes.
            std::vector<uint8_t> out(in.size() / 2 * 3 + 1);
            const size_t n = utf16_to_utf8(out.data(), in.data(), in.size(), big_endian);
            EXPECT_EQ(c.out, std::string(out.begin(), out.begin() + static_cast<long>(n)));
        }
    }
}

TEST(RtfBlockCheck, TheBraceThatClosesTheOuterGroupEndsTheDocument)
{
    const uint32_t bs = 512;
    // A document whose outer group closes `at` bytes in, then what follows it.
    auto doc = [](const std::string &inside, size_t at, const std::string &after) {
        // The prefix is 34 bytes. inside follows, and spaces pad the document to at - 1 bytes, so
        // the outer closing brace is the at-th byte.
        std::string d = "{\\rtf1\\ansi {\\fonttbl{\\f0 Times;}}" + inside;
        d.resize(at - 1, ' ');
        return text(d + "}" + after);
    };
    // A group holding \bin6 and six bytes, three of them closing braces, that must be skipped
    // unread before the "}" that closes the group.
    const std::string bin = std::string("{\\*\\blob\\bin6 }}}\x01\x02{}") + "\\par\n";
    struct Case {
        const char *what;
        bytes_t data;
        uint64_t end; // the expected size
    } cases[] = {
        {"text after it", doc("", 700, " more words of the slack"), 700},
        {"a line end after it", doc("", 700, "\r\nmore"), 702},
        {"its line end in the next block", doc("", 2 * bs - 1, "\r\nmore"), 2 * bs + 1},
        {"escaped braces and backslashes", doc("\\{ \\} \\\\\\} {\\b bold}\\'7d", 900, "}}}"), 900},
        {"binary data", doc(bin, 900, "x"), 900},
        {"binary data without its space", doc(std::string("{\\bin3}}}") + "}\\par\n", 900, "x"), 900},
        {"no text before its end", doc("\x01", 900, ""), 34},
    };
    // The end is the closing brace's byte, plus a CRLF that follows it even in the next block: 2 *
    // 512 - 1 + 2 = 1025. Escaped braces and the bytes of \bin, with or without its space, are not
    // counted. With \x01 at byte 34, the expected size is the 34 bytes of text before it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record r(bs);
        r->block_check = block_check_rtf;
        EXPECT_EQ(DC_STOP, feed(c.data, r.f, bs));
        EXPECT_EQ(c.end, r->expected_size);
    }
}

TEST(HtmlBlockCheck, TheClosingTagEndsTheFile)
{
    const uint32_t bs = 512;
    // "</HTML>" in capitals split across two blocks, then its line end.
    bytes_t page(bs - 3, 'p');
    // After bs - 3 bytes, "</" and the 'H' fall in one block and the rest of the tag in the next;
    // the expected size is the whole page, CRLF included.
    const std::string tail = "</HTML>\r\n";
    page.insert(page.end(), tail.begin(), tail.end());
    {
        Record r(bs);
        r->block_check = block_check_html;
        EXPECT_EQ(DC_STOP, feed(page, r.f, bs));
        EXPECT_EQ(page.size(), r->expected_size);
    }
    // A tag that ends the block: its line end lies in the next one.
    for (size_t before : {bs - 7, bs - 8, bs - 9}) {
        SCOPED_TRACE(before);
        // With before = bs - 7 the tag fills the block's last seven bytes and its line feed opens
        // the next block. In every case the expected size takes in the line feed: before + 8.
        bytes_t p(before, 'p');
        const std::string t = "</html>\n";
        p.insert(p.end(), t.begin(), t.end());
        p.resize(p.size() + 40, 'q');
        Record r(bs);
        r->block_check = block_check_html;
        EXPECT_EQ(DC_STOP, feed(p, r.f, bs));
        EXPECT_EQ(before + 8, r->expected_size);
    }
    // The previous page's tag in the last bytes before a new page is not its end.
    for (size_t k = bs - 8; k + 7 <= bs; k++) {
        SCOPED_TRACE(k);
        Record r(bs);
        // A "</html>" lying wholly in the window's first block, the previous page's last bytes,
        // keeps the check going and leaves the expected size at one block.
        Window w(bs);
        w.at(k, text("</html>"));
        EXPECT_EQ(DC_CONTINUE, w.run(block_check_html, r.f));
        EXPECT_EQ(bs, r->expected_size);
    }
}

TEST(PostScriptBlockCheck, EndOfFileCommentsEndTheDocument)
{
    const uint32_t bs = 512;
    // The header line, padded with spaces to pad bytes, then body, whose leading line feed lands
    // at index pad.
    auto doc = [](const std::string &body, size_t pad) {
        bytes_t d = text("%!PS-Adobe-3.0\n");
        d.resize(pad, ' ');
        const bytes_t b = text(body);
        d.insert(d.end(), b.begin(), b.end());
        return d;
    };
    struct Case {
        const char *what;
        bytes_t data;
        int result;
        uint64_t expected; // 0: the whole document
    } cases[] = {
        {"straddling the blocks", doc("\n%%EOF\n", bs - 3), DC_STOP, 0},
        {"at the end of the block", doc("\n%%EOF\r\nmore", 2 * bs - 6), DC_STOP, 2 * bs - 6 + 8},
        {"inside an embedded document",
         doc("\n%%BeginDocument: fig.eps\n%!PS-Adobe-3.0 EPSF-3.0\n%%EOF\n%%EndDocument\nshowpage\n%%EOF\n", 700),
         DC_STOP, 0},
        {"embedded documents nested",
         doc("\n%%BeginDocument: a\n%%BeginDocument: b\n%%EOF\n%%EndDocument\n%%EOF\n%%EndDocument\n%%EOF\n", 40),
         DC_STOP, 0},
        {"begin comment across the blocks",
         doc("\n%%BeginDocument: fig.eps\n%%EOF\n%%EndDocument\n%%EOF\n", bs - 8), DC_STOP, 0},
        {"in a procedure: code, not a comment", doc("\ncurrentfile 1(%%EOF)/SubFileDecode filter\n", 100),
         DC_CONTINUE, 2 * bs},
    };
    // %%EOF at a line start ends the document unless it lies between %%BeginDocument and
    // %%EndDocument, which are counted by depth when nested; the %%EOF inside a procedure is not
    // at a line start and keeps the check going. With pad 2 * bs - 6, the line feed, %%EOF and
    // CRLF take 8 bytes and end at 2 * bs + 2.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record r(bs);
        r->block_check = block_check_ps;
        EXPECT_EQ(c.result, feed(c.data, r.f, bs, 1));
        EXPECT_EQ(c.expected != 0 ? c.expected : c.data.size(), r->expected_size);
    }
}

// On the first block the mark at bytes 0 to 2 is skipped, so text counts from byte 3: nine bytes
// and then \x01 at 12 give no end (0), while ten bytes set it at 13. On later blocks the mark
// bytes are ordinary UTF-8, and the same rule holds: 9 bytes leave 512, 10 bytes give 522.
TEST(PreferencesBlockCheck, Utf8TextGoesOnAndTheNineByteRule)
{
    // Every block starts with the byte-order mark here: on later blocks it is text.
    run_block_cases(block_check_win, {0xEF, 0xBB, 0xBF}, {
        {"first block: the mark is passed over", 0, 0, 0, {0xEF, 0xBB, 0xBF}, DC_CONTINUE, 512},
        {"first block, text stops after 9 bytes past the mark", 0, 0, 12, {0x01}, DC_STOP, 0},
        {"first block, text stops after 10 bytes past the mark", 0, 0, 13, {0x01}, DC_STOP, 13},
        {"later block: UTF-8 goes on", 512, 512, 5, {0xC3, 0xA9, 0xE2, 0x80, 0x94}, DC_CONTINUE, 1024},
        {"later block: 9 bytes then not UTF-8", 512, 512, 9, {0xFF}, DC_STOP, 512},
        {"later block: 10 bytes then not UTF-8", 512, 512, 10, {0xFF}, DC_STOP, 522},
    });
}

TEST(HexDumpBlockCheck, TheFirstOtherByteEndsTheDump)
{
    const uint32_t bs = 512;
    Record r(bs);
    r->size = 1024;
    // 'A', digits, spaces and line feeds continue the dump; the lowercase 'a' at index 300 of the
    // new block ends it at 1024 + 300.
    Window w(bs, 'A');
    w.at(bs + 100, text("09 FF\n")).at(bs + 300, text("a"));
    EXPECT_EQ(DC_STOP, w.run(block_check_ttd, r.f));
    EXPECT_EQ(1024u + 300, r->expected_size);
    // r->size stays 1024, so a block of all '7' gives 1024 + 512 this time.
    Window all(bs, '7');
    EXPECT_EQ(DC_CONTINUE, all.run(block_check_ttd, r.f));
    EXPECT_EQ(1024u + bs, r->expected_size);
}

TEST(MailMessageBlockCheck, TheMessageThenItsPropertyList)
{
    const uint32_t bs = 512;
    const std::string plist = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict/>\n</plist>\n";
    struct Case {
        const char *what;
        uint64_t message;    // length of the message after its first line
        size_t gap;          // bytes between the message and the property list
        bool with_plist;
        uint64_t expected;   // 0: the end of the property list
    } cases[] = {
        {"list in the message's last block", 300, 0, true, 0},
        {"list across two blocks", 400, 40, true, 0},
        {"list starting 2 KiB on is not its own", 600, 2048, true, 604},
        {"no list", 600, 0, false, 604},
    };
    // The first line is the message length, and expected_size starts at length + 4, the end of the
    // message, since each length here has three digits plus a line feed. A property list in the
    // message's last block, or 40 bytes on across two blocks, moves the end to the list's end; a
    // list starting 2048 bytes on, or no list, leaves 604.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bytes_t data = text(std::to_string(c.message) + "\n");
        data.resize(data.size() + c.message, 'm');
        data.resize(data.size() + c.gap, ' ');
        if (c.with_plist) {
            const bytes_t p = text(plist);
            data.insert(data.end(), p.begin(), p.end());
        }
        const uint64_t plist_end = data.size();
        // Six blocks of 'z' follow, so the data goes on well past every expected end.
        data.resize(data.size() + 6 * bs, 'z');
        Record r(bs);
        r->block_check = block_check_emlx;
        r->expected_size = c.message + 4;
        EXPECT_EQ(DC_STOP, feed(data, r.f, bs, 0));
        EXPECT_EQ(c.expected != 0 ? c.expected : plist_end, r->expected_size);
    }
}

} // namespace

// Text files and text documents made by real programs (and, for the formats without
// a free tool, after their published layouts) carved out of filler as the carving
// pass does, at block sizes 512 and 4096, with every format at its default.
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_table.h"
#include "file_recovery/formats/txt.h"
#include "text_test_util.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace fmttest;

namespace {

enum end_t {
    RUN,  // the text run ends it: exact before zeros, on over text bytes of random filler
    OWN,  // it ends itself (a closing tag, "%%EOF", a length): exact whatever follows
    NEXT, // nothing ends it: whole blocks up to the next file
    LAST, // it grows up to the next file, but its last footer gives its length
};

struct Row {
    const char *file;
    const char *extension;
    const format_desc_t *format;
    end_t end;
};

const Row rows[] = {
    {"script-bash.sh", "sh", &format_txt_head, RUN},
    {"script-python.py", "py", &format_txt, RUN},
    {"script-perl.pl", "pl", &format_txt, RUN},
    {"script-ruby.rb", "rb", &format_txt, RUN},
    {"batch.bat", "bat", &format_txt, RUN},
    {"source.c", "c", &format_txt, RUN},
    {"header.h", "h", &format_txt, RUN},
    {"source.java", "java", &format_txt, RUN},
    {"page.php", "php", &format_txt, RUN},
    {"paper.tex", "tex", &format_txt, RUN},
    {"settings.ini", "ini", &format_txt, RUN},
    {"items.json", "json", &format_txt, RUN},
    {"items.csv", "csv", &format_txt, RUN},
    {"contacts.vcf", "vcf", &format_txt, RUN},
    // Accents, curly quotes, dashes and Chinese after the first 2 KiB.
    {"notes-utf8.txt", "txt", &format_txt, RUN},
    {"plain.html", "html", &format_txt, OWN},
    {"message.emlx", "emlx", &format_txt, OWN},
    {"letter.rtf", "rtf", &format_txt_head, OWN},
    {"letter.fodt", "xml", &format_txt_head, RUN},
    {"shapes.svg", "svg", &format_txt_head, RUN},
    {"model-ascii.stl", "stl", &format_txt_head, RUN},
    {"reg.reg", "reg", &format_txt_head, RUN},
    {"list.m3u", "m3u", &format_txt_head, RUN},
    {"dump.sql", "sql", &format_txt_head, RUN},
    {"cluster.sql", "sql", &format_txt_head, RUN},
    {"mail.mbox", "mbox", &format_txt_head, RUN},
    {"calendar.ics", "ics", &format_txt_head, RUN},
    {"show.smil", "smil", &format_txt_head, RUN},
    {"meta.xmp", "xmp", &format_txt_head, RUN},
    {"survey.ers", "ers", &format_txt_head, RUN},
    {"dump.ttd", "ttd", &format_txt_head, RUN},
    {"page.html", "html", &format_txt_head, OWN},
    {"opera6.win", "win", &format_win, RUN},
    {"doc-groff.ps", "ps", &format_ps, OWN},
    {"doc-gs.ps", "ps", &format_ps, OWN},
    {"figure.eps", "eps", &format_ps, OWN},
    // Its EPS figure's "%%EOF" lies between "%%BeginDocument" and "%%EndDocument".
    {"doc-with-eps.ps", "ps", &format_ps, OWN},
    {"help.chm", "chm", &format_chm, OWN},
    {"section.one", "one", &format_one, OWN},
    {"payload.torrent", "torrent", &format_torrent, NEXT},
    {"book.lit", "lit", &format_lit, NEXT},
    {"paper.apa", "apa", &format_apa, NEXT},
    {"letter.njx", "njx", &format_njx, LAST},
    {"message.vmg", "vmg", &format_vmg, LAST},
    {"reply.http", "http", &format_http, NEXT},
};

// Bytes of a hexadecimal dump: digits, 'A' to 'F', spaces and line feeds.
uint64_t hex_run(const uint8_t *p, uint64_t n)
{
    uint64_t i = 0;
    while (i < n && (isdigit(p[i]) || (p[i] >= 'A' && p[i] <= 'F') || p[i] == ' ' || p[i] == '\n'))
        i++;
    return i;
}

TEST(TextCarve, RealFilesEndWhereTheirFormatSays)
{
    UtcZone utc_zone;
    const std::vector<format_enable_t> enable = defaults_and(&format_http);
    const bytes_t next = media("jpeg-baseline.jpg");
    for (const Row &row : rows) {
        const bytes_t data = text_fixture(row.file);
        ASSERT_FALSE(data.empty()) << row.file;
        filler_layout_t base;
        if (row.end == NEXT || row.end == LAST)
            base.after = next;
        carve_in_each_layout(row.file, data, base, enable.data(), [&](const auto &r, uint32_t bs, const auto &layout) {
            ASSERT_TRUE(r.accepted);
            EXPECT_EQ(row.extension, r.file.extension);
            EXPECT_EQ(row.format, r.file.descriptor);
            EXPECT_FALSE(r.file.open);
            const bytes_t out = testsupport::exported_bytes(r.image, r.file);
            if (row.end == NEXT) {
                // Its blocks and the filler's, up to the picture after it.
                ASSERT_EQ(2u, r.all.size());
                EXPECT_EQ(r.all[1].start, r.file.start + r.file.length);
                EXPECT_EQ(0u, r.file.expected_size);
                ASSERT_GE(out.size(), data.size());
                EXPECT_EQ(bytes_t(out.begin(), out.begin() + static_cast<long>(data.size())), data);
            } else if (row.end == LAST) {
                ASSERT_EQ(2u, r.all.size());
                EXPECT_EQ(r.all[1].start, r.file.start + r.file.size);
                EXPECT_EQ(data, out);
            } else if (row.end == OWN || !layout.random) {
                EXPECT_EQ(1u, r.all.size());
                EXPECT_EQ(data.size(), r.file.length);
                EXPECT_EQ(testsupport::sha256_bytes(data.data(), data.size()),
                          testsupport::sha256_bytes(out.data(), out.size()));
            } else {
                // Random bytes that happen to be text go on with it. A last block
                // holding no more than 9 bytes of text before other bytes is no
                // evidence of text: the file then ends with the block before.
                const uint64_t end = r.file.start + data.size();
                const uint64_t block_end = (end + bs - 1) / bs * bs;
                const bool hex = std::string(row.extension) == "ttd";
                const uint64_t on = hex ? hex_run(r.image.data() + end, block_end - end)
                                        : utf8_valid_length(r.image.data() + end, block_end - end);
                const uint64_t tail = data.size() - (data.size() - 1) / bs * bs;
                ASSERT_LT(on, block_end - end);
                EXPECT_EQ(hex || tail + on > 9 ? data.size() + on : data.size() - tail, r.file.length);
                const size_t same = std::min(out.size(), data.size());
                EXPECT_EQ(bytes_t(out.begin(), out.begin() + static_cast<long>(same)),
                          bytes_t(data.begin(), data.begin() + static_cast<long>(same)));
            }
        });
    }
}

TEST(TextCarve, TimesAndMinimumSizesOfTheHeads)
{
    UtcZone utc_zone;
    const carve_result_t ics = carve_in_filler(text_fixture("calendar.ics"), 512);
    ASSERT_TRUE(ics.accepted);
    EXPECT_EQ(utc(2024, 3, 11, 9, 30, 0), ics.file.time);
    const carve_result_t reg = carve_in_filler(text_fixture("reg.reg"), 512);
    ASSERT_TRUE(reg.accepted);
    EXPECT_EQ(9u, reg.file.min_size);
}

} // namespace

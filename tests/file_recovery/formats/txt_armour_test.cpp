// Armoured texts: base64 between BEGIN and END marker lines is text to the content
// check, and such a text ends after its last END line.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/txt.h"
#include "text_test_util.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace fmttest;

namespace {

// Lines of base64 (64 characters, the last shorter) of n pseudo-random bytes.
std::string base64_lines(size_t n, uint32_t seed)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 r(seed);
    std::string s, line;
    for (size_t i = 0; i < n * 4 / 3; i++) {
        line += digits[r() % 64];
        if (line.size() == 64) {
            s += line + "\n";
            line.clear();
        }
    }
    return s + (line.empty() ? "" : line + "=\n");
}

std::string block(const std::string &label, const std::string &headers, size_t n, uint32_t seed)
{
    return "-----BEGIN " + label + "-----\n" + headers + base64_lines(n, seed) + "-----END " + label + "-----\n";
}

int content_check(const std::string &head, Record &out)
{
    Record none;
    const bytes_t b = header_buffer(text(head));
    return header_check_txt(b.data(), static_cast<uint32_t>(b.size()), 0, none.f, out.f);
}

TEST(ArmouredText, BlocksOfBase64AreTextAndOtherTextsStayAsTheyWere)
{
    const std::string key = block("PGP PUBLIC KEY BLOCK", "\n", 3000, 1);
    const std::string cert = block("CERTIFICATE", "", 900, 2);
    std::string crlf = cert;
    for (size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2))
        crlf.replace(at, 1, "\r\n");
    const std::string prose = "The harbour lantern was lit at dusk, and the river ran by the stone window.\n";
    const struct {
        const char *what;
        std::string head;
        const char *extension; // null: refused
        bool armour;
    } cases[] = {
        {"an armoured key, its first 2 KiB of base64", key, "txt", true},
        {"armour headers before the blank line", block("PGP MESSAGE", "Version: GnuPG v2\nComment: x\n\n", 600, 3),
         "txt", true},
        {"a certificate bundle", cert + cert, "txt", true},
        {"a certificate with CRLF line ends", crlf, "txt", true},
        {"a short block, whole", block("PUBLIC KEY", "", 90, 4), "txt", true},
        // What the markers don't vouch for is judged as before.
        {"base64 without markers (its letters refuse it)", base64_lines(1500, 5), nullptr, false},
        {"a clear-signed message: prose after its headers", "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA512\n\n" +
                                                                 prose + prose,
         "txt", false},
        {"a line with a space in the base64", "-----BEGIN CERTIFICATE-----\n" + base64_lines(200, 6) +
                                                  "MIIH0zCC BbugAwIBAgIIXsO3pkN\n" + base64_lines(900, 7),
         nullptr, false},
        {"a header after the base64", "-----BEGIN CERTIFICATE-----\n" + base64_lines(200, 8) + "Comment: x\n" +
                                          base64_lines(900, 9),
         nullptr, false},
        {"no dashes closing the BEGIN line", "-----BEGIN CERTIFICATE\n" + base64_lines(900, 10), nullptr, false},
        {"an empty label", "-----BEGIN -----\n" + base64_lines(900, 11), nullptr, false},
        {"an END line with no base64 before it", "-----BEGIN X-----\n-----END X-----\n" + base64_lines(900, 12),
         nullptr, false},
        {"one base64 line, then the view ends", "-----BEGIN CERTIFICATE-----\n" + base64_lines(40, 13) + "MIIH",
         nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Record out(512);
        const int r = content_check(c.head, out);
        if (c.extension == nullptr) {
            EXPECT_EQ(0, r);
            continue;
        }
        ASSERT_EQ(1, r);
        EXPECT_STREQ(c.extension, out->extension);
        EXPECT_EQ(c.armour ? block_check_txt_armour : block_check_txt, out->block_check);
        EXPECT_EQ(final_check_expected_size, out->final_check);
    }
}

// The text fed through the armour's block check, then filler: where it ends.
uint64_t armour_end(const bytes_t &data, uint32_t bs)
{
    Record r(bs);
    r->block_check = block_check_txt_armour;
    r->final_check = final_check_expected_size;
    EXPECT_EQ(DC_STOP, feed(data, r.f, bs));
    return r->expected_size;
}

TEST(ArmouredText, EndsAfterItsLastEndLine)
{
    const std::string cert = block("CERTIFICATE", "", 1500, 21);
    const std::string two = cert + block("CERTIFICATE", "", 700, 22);
    for (uint32_t bs : {512u, 4096u}) {
        SCOPED_TRACE(bs);
        // Zeros after it, then text running on after it into random-looking bytes.
        EXPECT_EQ(two.size(), armour_end(text(two), bs));
        bytes_t then_binary = text(two + "trailing words of another file");
        then_binary.push_back(0x01);
        EXPECT_EQ(two.size(), armour_end(then_binary, bs));
        // The last line with no line end, where the text stops.
        const std::string bare = two.substr(0, two.size() - 1);
        EXPECT_EQ(bare.size(), armour_end(text(bare), bs));
        // Cut short: no END line, the run of text ends it as any text.
        const std::string cut = cert.substr(0, 1500);
        EXPECT_EQ(cut.size(), armour_end(text(cut), bs));
    }
    // The last END line split across two blocks, at every place in it.
    const std::string end_line = "-----END CERTIFICATE-----\n";
    for (size_t split = 0; split <= end_line.size(); split++) {
        SCOPED_TRACE(split);
        std::string s = "-----BEGIN CERTIFICATE-----\n" + base64_lines(3000, 23);
        s.resize(1024 - 1 - (end_line.size() - split), 'A');
        s += "\n" + end_line;
        ASSERT_EQ(1024 + split, s.size());
        bytes_t data = text(s);
        data.insert(data.end(), {0x01, 0x02});
        EXPECT_EQ(s.size(), armour_end(data, 512));
    }
    // "-----END" inside a line is no END line.
    const std::string inside = "-----BEGIN X-----\n" + base64_lines(600, 24) + "AB-----END X-----\n" + "tail\n";
    EXPECT_EQ(inside.size(), armour_end(text(inside), 512));
}

} // namespace

namespace {

// Comment lines ('#' first) and blank lines before a block's BEGIN line, as certificate
// bundles name each certificate, leave it armoured; what comes after comments is judged
// as any text.
TEST(ArmouredText, CommentLinesBeforeTheBlocksKeepThemArmoured)
{
    const std::string cert = block("CERTIFICATE", "", 900, 31);
    const std::string named = "# Issuer: CN=Quay Root CA O=Quay OU=Root CA\n# Subject: CN=Quay Root CA O=Quay\n"
                              "# Label: \"Quay Root CA\"\n# Serial: 4835703278459707669005204\n";
    const std::string prose = "The harbour lantern was lit at dusk, and the river ran by the stone window.\n";
    const struct {
        const char *what;
        std::string head;
        bool armour;
    } cases[] = {
        {"a bundle's comment lines, then its certificates", named + cert + named + cert, true},
        {"a blank line first", "\n" + named + cert, true},
        {"comments and blank lines, CRLF", "# Issuer: x\r\n\r\n# Subject: y\r\n" + cert, true},
        {"a comment in UTF-8", "# Issuer: CN=Autoridad de Certificación Raíz\n" + cert, true},
        // Comments before something else: not armour.
        {"comments, then prose", named + prose + prose + cert, false},
        {"a script's comments, then its commands", "# set up the quay\nexport TIDE=high\n" + prose + cert, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Record out(512);
        if (content_check(c.head, out) == 0) {
            EXPECT_FALSE(c.armour);
            continue;
        }
        EXPECT_EQ(c.armour ? block_check_txt_armour : block_check_txt, out->block_check);
    }
}

// The head of the certificate bundle python3-pip carries (ten certificates, each after
// its comment lines; tests/fixtures/make/59-fragmented-walks.sh): found as a text and
// exported whole, in random and zero filler.
TEST(ArmouredText, ACommentedCertificateBundleIsFoundWhole)
{
    const bytes_t bundle = fixture_file("fragments", "bundle.pem.gz");
    expect_carved_exactly("bundle.pem", bundle, testsupport::carve_expect_t("txt", &format_txt));
}

} // namespace

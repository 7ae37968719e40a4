/*
 * Gives tests their input and output places and small file utilities. These cover fixture paths
 * under the source tree, per-test scratch folders under the build tree, whole-file reads (plain
 * and gzip), writes, SHA-256 hex digests through OpenSSL's EVP interface, and tab splitting of
 * manifest lines. The reading helpers report failure as an empty vector or string rather than as
 * an error.
 */
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace testsupport {

std::string fixture_path(const std::string &rel)
{
    // RECOVERY_SOURCE_DIR comes from the build, and rel is appended as given, with no checks.
    return std::string(RECOVERY_SOURCE_DIR) + "/tests/fixtures/" + rel;
}

std::string scratch_dir(const std::string &name)
{
    // ctest runs each test of a suite in its own process, side by side: a folder named
    // only by the caller would be emptied by one test while another reads it. The test's
    // name goes in as a short hash, as some tests show the path in a fixed-size text.
    std::string leaf = name;
    if (const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info()) {
        // A 32-bit xor-then-multiply hash runs over the suite name, a dot and the test name, and
        // is written as @ followed by 8 hex digits; outside a running test no tag is added.
        uint32_t h = 2166136261u;
        for (const char *part : {t->test_suite_name(), ".", t->name()})
            for (const char *c = part; *c != '\0'; c++)
                h = (h ^ static_cast<uint8_t>(*c)) * 16777619u;
        char tag[16];
        snprintf(tag, sizeof tag, "@%08x", h);
        leaf += tag;
    }
    std::filesystem::path p = std::filesystem::path(RECOVERY_BINARY_DIR) / "scratch" / leaf;
    // Anything left from an earlier run is removed first, so the folder starts out empty.
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p.string();
}

std::vector<uint8_t> read_file(const std::string &path)
{
    // The file is opened at its end so that tellg gives the size, allowing a single read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::vector<uint8_t> data(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char *>(data.data()), static_cast<std::streamsize>(data.size()));
    // A short read gives an empty vector, the same as a missing or empty file.
    return in ? data : std::vector<uint8_t>{};
}

std::vector<uint8_t> read_gzip_file(const std::string &path)
{
    gzFile in = gzopen(path.c_str(), "rb");
    if (in == nullptr)
        return {};
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    int n;
    // gzread returns 0 at the end and a negative value on error, so only a clean end keeps the
    // data.
    while ((n = gzread(in, buf, sizeof(buf))) > 0)
        data.insert(data.end(), buf, buf + n);
    const bool ok = n == 0;
    gzclose(in);
    return ok ? data : std::vector<uint8_t>{};
}

bool write_file(const std::string &path, const void *data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
    // The result is true only when the stream opened and took every byte.
    return static_cast<bool>(out);
}

static std::string hex_digest(const unsigned char *md, unsigned int len)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; i++) {
        // The high nibble comes first.
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

std::string sha256_file(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return "";
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<unsigned char> buf(1 << 20);
    size_t n;
    // The file is read in 1 MiB pieces, so large images need not fit in memory.
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0)
        EVP_DigestUpdate(ctx, buf.data(), n);
    std::fclose(f);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    return hex_digest(md, len);
}

std::string sha256_bytes(const void *data, size_t size)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data, size, md, &len, EVP_sha256(), nullptr);
    return hex_digest(md, len);
}

std::vector<std::string> tab_fields(const std::string &line)
{
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string field;
    // Empty fields between tabs are kept, but a trailing tab adds no empty last field, and an
    // empty line gives no fields.
    while (std::getline(ss, field, '\t'))
        fields.push_back(field);
    return fields;
}

} // namespace testsupport

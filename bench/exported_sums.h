#pragma once
// Whether an export came out whole: the size and SHA-256 of every file under the
// export's folder against the sums of the files put on the source volume (written by
// make_scan_images.sh and make_export_images.sh, "<size> <hex>" a line). Contents are
// matched, not names (a deleted FAT file has lost its name's first letter): each file of
// the source is whole when an exported file holds exactly its bytes.
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace benchsums {

// "<size> <hex>" of a file; "" when it can't be read.
inline std::string file_sum(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return "";
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<unsigned char> buffer(1 << 20);
    uint64_t size = 0;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), f)) > 0) {
        EVP_DigestUpdate(ctx, buffer.data(), n);
        size += n;
    }
    const bool failed = ferror(f) != 0;
    fclose(f);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    if (failed)
        return "";
    std::string out = std::to_string(size) + " ";
    for (unsigned int i = 0; i < length; i++) {
        char hex[3];
        snprintf(hex, sizeof(hex), "%02x", digest[i]);
        out += hex;
    }
    return out;
}

struct check_t {
    uint64_t sources = 0;  // files the sums list
    uint64_t exported = 0; // files under the folder
    uint64_t whole = 0;    // source files an exported file matches
};

inline check_t check_export(const std::string &folder, const std::string &sums)
{
    check_t check;
    std::map<std::string, uint64_t> wanted;
    std::ifstream in(sums);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) {
            wanted[line]++;
            check.sources++;
        }
    std::error_code ec;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
        if (!entry.is_regular_file())
            continue;
        check.exported++;
        const auto it = wanted.find(file_sum(entry.path().string()));
        if (it != wanted.end() && it->second > 0) {
            it->second--;
            check.whole++;
        }
    }
    return check;
}

} // namespace benchsums

#pragma once
// What the benchmarks over real files scan: the committed fixture files of the families
// named (unpacked from their .gz), one after the other in a shuffled order, each at a
// 4 KiB boundary and followed by 0 to 64 KiB of random bytes (the content of files no
// format knows, compressed data), written into an image MiB by MiB.
#include "bench_image.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <random>
#include <string>
#include <vector>

namespace benchmix {

// The families of real files a used disk holds (folders of tests/fixtures): pictures,
// media, audio, video, documents, databases, archives, programs, science, text.
inline const std::vector<std::string> mix_families = {"archives", "audio",    "carve",   "docs-db",
                                                      "documents", "exec",    "media",   "pictures",
                                                      "science",  "text",     "video"};

// The fixture files of the families (folders of tests/fixtures), sorted by path;
// files larger than max_bytes are left out.
inline std::vector<std::vector<uint8_t>> fixture_files(const std::vector<std::string> &families,
                                                       size_t max_bytes = SIZE_MAX)
{
    std::vector<std::string> paths;
    for (const std::string &family : families) {
        const std::string dir = std::string(RECOVERY_BENCH_SOURCE_DIR) + "/../tests/fixtures/" + family;
        DIR *d = opendir(dir.c_str());
        if (d == nullptr)
            continue;
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                paths.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::vector<uint8_t>> files;
    for (const std::string &p : paths) {
        std::vector<uint8_t> bytes = benchimage::read_fixture(p);
        if (!bytes.empty() && bytes.size() <= max_bytes)
            files.push_back(std::move(bytes));
    }
    return files;
}

// The image as one stream: a file, its filler, the next file, ... MiB after MiB.
struct mix_stream_t {
    std::vector<std::vector<uint8_t>> files;
    std::vector<size_t> order;
    size_t next = 0;
    std::mt19937_64 random{20260101};
    uint64_t x = 0x2545F4914F6CDD1Dull;
    std::vector<uint8_t> pending; // what the stream holds before the next file
    size_t taken = 0;
    uint64_t written = 0;

    void refill()
    {
        if (next == order.size()) {
            std::shuffle(order.begin(), order.end(), random);
            next = 0;
        }
        const std::vector<uint8_t> &file = files[order[next++]];
        // The file from a 4 KiB boundary, then random bytes up to one.
        const uint64_t filler = (random() % 16) * 4096 + (4096 - (written + file.size()) % 4096) % 4096;
        pending.assign(file.begin(), file.end());
        pending.resize(file.size() + filler);
        benchimage::random_bytes(x, pending.data() + file.size(), filler / 8 * 8);
        taken = 0;
    }

    void fill(std::vector<uint8_t> &mib)
    {
        for (size_t at = 0; at < mib.size();) {
            if (taken == pending.size())
                refill();
            const size_t n = std::min(mib.size() - at, pending.size() - taken);
            memcpy(mib.data() + at, pending.data() + taken, n);
            at += n;
            taken += n;
            written += n;
        }
    }
};

// Writes the image of the files at path (kept when a file of that size is there).
inline void make_mix_image(const std::string &path, uint64_t size, std::vector<std::vector<uint8_t>> files)
{
    mix_stream_t stream;
    stream.files = std::move(files);
    for (size_t i = 0; i < stream.files.size(); i++)
        stream.order.push_back(i);
    stream.next = stream.order.size();
    if (!stream.files.empty())
        benchimage::make_image(path, size, [&](uint64_t, std::vector<uint8_t> &mib) { stream.fill(mib); });
}

} // namespace benchmix

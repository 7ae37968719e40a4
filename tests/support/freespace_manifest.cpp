/*
 * Reads a free-space fixture's manifest, a tab-separated text file kept beside the image, into a
 * freespace_manifest_t that tests compare with what the program finds. Each line's first field
 * names what the line carries, and the number of fields must match that kind.
 */
#include "support/freespace_manifest.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <fstream>

namespace testsupport {

freespace_manifest_t read_freespace_manifest(const std::string &image)
{
    freespace_manifest_t m;
    std::ifstream in(fixture_path("images/" + image + ".manifest"));
    // A missing manifest fails the test without stopping it, and the caller gets an empty manifest
    // whose counts are all zero.
    if (!in) {
        ADD_FAILURE() << "no manifest for " << image;
        return m;
    }
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = tab_fields(line);
        // A line counts only when both its key and its field count match, so "run" with three
        // fields falls through to the failure below; a bad line is reported and reading goes on
        // with the next. Example: "run", "a/b", "4096", "8191" adds {a/b, 4096, 8191} to runs.
        if (f.size() == 2 && f[0] == "cluster_size")
            m.cluster_size = std::stoull(f[1]);
        else if (f.size() == 2 && f[0] == "clusters")
            m.clusters = std::stoull(f[1]);
        else if (f.size() == 2 && f[0] == "free_clusters")
            m.free_clusters = std::stoull(f[1]);
        else if (f.size() == 2 && f[0] == "heap_start")
            m.heap_start = std::stoull(f[1]);
        else if (f.size() == 2 && f[0] == "L")
            m.live.push_back(f[1]);
        else if (f.size() == 2 && f[0] == "D")
            m.deleted.push_back(f[1]);
        else if (f.size() == 4 && f[0] == "run")
            m.runs.push_back({f[1], std::stoull(f[2]), std::stoull(f[3])});
        else if (f.size() == 5 && f[0] == "placed")
            m.placed.push_back({std::stoull(f[1]), std::stoull(f[2]), f[3], f[4]});
        else if (f.size() == 3 && f[0] == "folder")
            m.folders.push_back({f[1], std::stoull(f[2])});
        else
            ADD_FAILURE() << image << ".manifest: unexpected line " << line;
    }
    return m;
}

} // namespace testsupport

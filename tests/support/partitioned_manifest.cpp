/*
 * Parses a partitioned fixture image's manifest. It is a tab-separated file whose first field
 * names the kind of record: disk size, partitions, their GUIDs and file systems, links, and live
 * or deleted files. Records with the same partition number merge into one manifest_part_t. A
 * missing manifest or an unknown line is reported as a gtest failure without stopping the test.
 * part and files_of query the result.
 */
#include "support/partitioned_manifest.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <fstream>

namespace testsupport {

const manifest_part_t *partitioned_manifest_t::part(uint32_t number) const
{
    for (const manifest_part_t &p : parts)
        if (p.number == number)
            return &p;
    // nullptr when no partition has that number.
    return nullptr;
}

std::vector<manifest_file_t> partitioned_manifest_t::files_of(uint32_t number, bool deleted) const
{
    std::vector<manifest_file_t> out;
    // Keeps only that partition's files in the requested deleted state, in manifest order.
    for (const manifest_file_t &f : files)
        if (f.part == number && f.deleted == deleted)
            out.push_back(f);
    return out;
}

partitioned_manifest_t read_partitioned_manifest(const std::string &image)
{
    partitioned_manifest_t m;
    std::ifstream in(fixture_path("images/" + image + ".manifest"));
    if (!in) {
        ADD_FAILURE() << "no manifest for " << image;
        return m;
    }
    std::string line;
    // Finds the partition by number or appends a new one, so a "guid" or "fs" line may come before
    // the "part" line for its number.
    auto part_of = [&m](const std::string &n) -> manifest_part_t & {
        for (manifest_part_t &p : m.parts)
            if (p.number == std::stoul(n))
                return p;
        m.parts.push_back({});
        m.parts.back().number = static_cast<uint32_t>(std::stoul(n));
        return m.parts.back();
    };
    while (std::getline(in, line)) {
        const std::vector<std::string> f = tab_fields(line);
        // Lines that yield no fields are skipped.
        if (f.empty())
            continue;
        if (f[0] == "disk" && f.size() == 3) {
            m.sector_size = static_cast<uint32_t>(std::stoul(f[1]));
            m.size = std::stoull(f[2]);
        } else if (f[0] == "part" && f.size() >= 6) {
            manifest_part_t &p = part_of(f[1]);
            p.first = std::stoull(f[2]);
            p.sectors = std::stoull(f[3]);
            p.type = f[4];
            p.bootable = f[5] == "1";
            // The name in the seventh field is optional; without it the name is empty.
            p.name = f.size() > 6 ? f[6] : "";
        } else if (f[0] == "guid" && f.size() == 4) {
            part_of(f[1]).unique_guid = f[3];
        } else if (f[0] == "link" && f.size() == 3) {
            // Each link is kept as the pair of its two numbers, in file order.
            m.links.emplace_back(std::stoull(f[1]), std::stoull(f[2]));
        } else if (f[0] == "fs" && f.size() == 3) {
            part_of(f[1]).fs = f[2];
        } else if ((f[0] == "L" || f[0] == "D") && f.size() == 4) {
            // "D" marks a deleted file and "L" a live one; field 1 is the partition number, and
            // the last two fields are stored as given.
            m.files.push_back({f[0] == "D", static_cast<uint32_t>(std::stoul(f[1])), f[2], f[3]});
        } else {
            ADD_FAILURE() << image << ": unknown manifest line " << line;
        }
    }
    return m;
}

} // namespace testsupport

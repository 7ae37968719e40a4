/*
 * Reads the file lines of the stop-export manifest, in manifest order. Each line is a kind and a
 * tab, then the sha256, size, first byte and path, separated by tabs.
 */
#include "support/stop_export_manifest.h"

#include "support/fixtures.h"

#include <fstream>

namespace testsupport {

std::vector<stop_export_file_t> read_stop_export_manifest()
{
    std::vector<stop_export_file_t> out;
    std::ifstream in(fixture_path("images/stop-export-fat32.manifest"));
    std::string kind;
    while (std::getline(in, kind, '\t')) {
        std::string rest;
        std::getline(in, rest);
        if (kind != "file")
            continue;
        stop_export_file_t f;
        size_t a = rest.find('\t'), b = rest.find('\t', a + 1), c = rest.find('\t', b + 1);
        f.sha256 = rest.substr(0, a);
        f.size = std::stoull(rest.substr(a + 1, b - a - 1));
        f.at = std::stoull(rest.substr(b + 1, c - b - 1));
        // The path is everything after the third tab.
        f.path = rest.substr(c + 1);
        out.push_back(f);
    }
    return out;
}

} // namespace testsupport

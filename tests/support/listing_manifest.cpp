/*
 * Reads a fixture image's listing manifest into one record per line. Each line is split on tabs
 * into state, size, time, hash and path, and the last field takes the rest of the line.
 */
#include "support/listing_manifest.h"

#include "support/fixtures.h"

#include <fstream>
#include <sstream>

namespace testsupport {

std::vector<manifest_line_t> read_listing_manifest(const std::string &image)
{
    std::vector<manifest_line_t> out;
    std::ifstream in(fixture_path("images/" + image + ".manifest"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string status, size, mtime, sha, path;
        std::getline(fields, status, '\t');
        std::getline(fields, size, '\t');
        std::getline(fields, mtime, '\t');
        std::getline(fields, sha, '\t');
        std::getline(fields, path);
        // Only the state "D" counts as deleted. The path gets a leading "/", so "dir/a.txt"
        // becomes "/dir/a.txt". A size or time that is not a number makes stoull or stoll throw.
        out.push_back({status == "D", std::stoull(size), std::stoll(mtime), sha, "/" + path});
    }
    return out;
}

} // namespace testsupport

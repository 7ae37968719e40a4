#pragma once
// Helpers the tests share: where the fixtures are, scratch folders, file hashes.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Absolute path of a file under tests/fixtures/ in the source tree.
std::string fixture_path(const std::string &rel);

// A fresh, empty scratch folder for one test, under the build tree; the running test's
// name is part of it, so tests in parallel processes never share one.
std::string scratch_dir(const std::string &name);

// Whole file into memory; empty vector when it can't be read.
std::vector<uint8_t> read_file(const std::string &path);
// A gzip file unpacked into memory; empty vector when it can't be read.
std::vector<uint8_t> read_gzip_file(const std::string &path);
bool write_file(const std::string &path, const void *data, size_t size);

// Lower-case hex SHA-256 of a file, "" when it can't be read.
std::string sha256_file(const std::string &path);
// The same of bytes in memory.
std::string sha256_bytes(const void *data, size_t size);

// The tab-separated fields of a manifest's line.
std::vector<std::string> tab_fields(const std::string &line);

} // namespace testsupport

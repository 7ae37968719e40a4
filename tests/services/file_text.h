#pragma once
// A whole file as text ("" when it can't be read).
#include "support/fixtures.h"

#include <string>

inline std::string file_text(const std::string &path)
{
    std::vector<uint8_t> b = testsupport::read_file(path);
    return std::string(b.begin(), b.end());
}

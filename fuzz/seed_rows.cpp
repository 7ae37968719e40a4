// Which rows of the format table a file seeds: the file's first max_len bytes (what the
// format targets are given of it) are carved as they carve, at block sizes 512 and
// 4096 with every row on, and each row that finds a file in them is named with the
// first place it finds one. pick_seeds.py chooses the format targets' seeds from this.
//
//   seed_rows [-max_len=N] < paths       one path a line
// prints every row of the table, then each file's rows:
//   row <TAB> <index from 1> <TAB> <extension>
//   seed <TAB> <row index> <TAB> <byte offset> <TAB> <bytes carved> <TAB> <path>
#include "every_format.h"
#include "support/format_harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

static bool read_head(const std::string &path, size_t max_len, std::vector<uint8_t> *bytes)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    bytes->resize(max_len);
    bytes->resize(fread(bytes->data(), 1, max_len, f));
    fclose(f);
    return true;
}

int main(int argc, char **argv)
{
    size_t max_len = 65536;
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "-max_len=", 9) == 0 && atol(argv[i] + 9) > 0) {
            max_len = static_cast<size_t>(atol(argv[i] + 9));
        } else {
            fprintf(stderr, "usage: %s [-max_len=N] < paths\n", argv[0]);
            return 2;
        }
    }
    const std::vector<format_enable_t> formats = every_format();
    for (size_t i = 0; formats[i].descriptor != nullptr; i++)
        printf("row\t%zu\t%s\n", i + 1, formats[i].descriptor->extension);
    std::string path;
    while (std::getline(std::cin, path)) {
        std::vector<uint8_t> bytes;
        if (!read_head(path, max_len, &bytes)) {
            perror(path.c_str());
            return 1;
        }
        // Each row once, at the first place it finds a file.
        std::map<size_t, uint64_t> rows;
        for (uint32_t blocksize : {512u, 4096u})
            for (const testsupport::carved_t &c : testsupport::carve_image(bytes, blocksize, formats.data()))
                for (size_t i = 0; formats[i].descriptor != nullptr; i++)
                    if (formats[i].descriptor == c.descriptor && (rows.count(i + 1) == 0 || c.start < rows[i + 1]))
                        rows[i + 1] = c.start;
        for (const auto &[row, start] : rows)
            printf("seed\t%zu\t%llu\t%zu\t%s\n", row, static_cast<unsigned long long>(start), bytes.size(),
                   path.c_str());
    }
    return 0;
}

// Every format module's final checks and renames, on the files its header and block
// checks find in fuzzed disk data. The input is carved as format_checks_fuzz.cpp does
// (every row of the format table on, block sizes 512 and 4096); each found file's
// blocks are then written to a temporary file, as the multi-pass driver writes them,
// and the final check runs on that written copy; the rename runs on a copy in a
// scratch folder. A module added to the table is fuzzed with no change here.
#include "file_recovery/carve/carved_file.h"
#include "every_format.h"
#include "support/format_harness.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

static const std::string &scratch_folder()
{
    static const std::string folder = [] {
        char name[] = "/tmp/format_final_fuzz.XXXXXX";
        if (mkdtemp(name) == nullptr)
            abort();
        return std::string(name);
    }();
    return folder;
}

// The file's blocks as they lie in the image (zeros past its end, as the harness reads).
static std::vector<uint8_t> written_bytes(const std::vector<uint8_t> &image, const testsupport::carved_t &c)
{
    std::vector<uint8_t> bytes(c.size, 0);
    if (c.start < image.size()) {
        const uint64_t have = std::min<uint64_t>(c.size, image.size() - c.start);
        std::copy(image.begin() + static_cast<long>(c.start), image.begin() + static_cast<long>(c.start + have),
                  bytes.begin());
    }
    return bytes;
}

static void final_check(const testsupport::carved_t &c, const std::vector<uint8_t> &bytes, uint32_t blocksize)
{
    FILE *out = tmpfile();
    if (out == nullptr)
        abort();
    fwrite(bytes.data(), 1, bytes.size(), out);
    fflush(out);
    format_stat_t stat{0, 0, c.descriptor};
    auto *file = static_cast<carved_file_t *>(calloc(1, sizeof(carved_file_t)));
    carved_file_reset(file);
    file->blocksize = blocksize;
    file->stat = &stat;
    file->descriptor = c.descriptor;
    file->handle = out;
    file->location.start = c.start;
    file->extension = c.extension.empty() ? nullptr : c.extension.c_str();
    file->size = bytes.size();
    file->expected_size = c.expected_size;
    file->min_size = c.min_size;
    file->time = c.time;
    file->flags = c.flags;
    file->final_check = c.final_check;
    file->rename = c.rename;
    // What the module learnt of the file while following it.
    if (c.record != nullptr)
        memcpy(file->module_state, c.record->module_state, sizeof(file->module_state));
    c.final_check(file);
    // A final check never makes a file longer than what was written.
    if (file->size > bytes.size()) {
        fprintf(stderr, "final check of \"%s\" made %zu written bytes %llu\n", c.extension.c_str(), bytes.size(),
                static_cast<unsigned long long>(file->size));
        abort();
    }
    fclose(out);
    free(file);
}

static void rename_copy(const testsupport::carved_t &c, const std::vector<uint8_t> &bytes)
{
    const std::string &folder = scratch_folder();
    const std::string path = folder + "/0000001." + (c.extension.empty() ? "bin" : c.extension);
    FILE *out = fopen(path.c_str(), "wb");
    if (out == nullptr)
        abort();
    fwrite(bytes.data(), 1, bytes.size(), out);
    fclose(out);
    c.rename(path.c_str());
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec))
        std::filesystem::remove(entry.path(), ec);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::vector<format_enable_t> formats = every_format();
    const std::vector<uint8_t> image(data, data + size);
    for (uint32_t blocksize : {512u, 4096u}) {
        for (const testsupport::carved_t &c : testsupport::carve_image(image, blocksize, formats.data())) {
            if (c.size == 0 || (c.final_check == nullptr && c.rename == nullptr))
                continue;
            const std::vector<uint8_t> bytes = written_bytes(image, c);
            if (c.final_check != nullptr)
                final_check(c, bytes, blocksize);
            if (c.rename != nullptr)
                rename_copy(c, bytes);
        }
    }
    return 0;
}

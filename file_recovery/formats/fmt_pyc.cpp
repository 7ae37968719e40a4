// Compiled Python modules: a magic number of the compiler's version, then a header
// whose form the version sets, then the module's code object, which takes no
// arguments. 1.5 to 3.2: the source's modification time (8 bytes in all). 3.8 to 3.13
// (the form since 3.7): a flags word, then the source's time and size, or a hash of
// the source (16 bytes in all).
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/executables.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

struct pyc_version_t {
    uint8_t magic[4];
    uint8_t code_at; // where the code object starts: after the header
};

static const pyc_version_t pyc_versions[] = {
    // 1.5 to 3.2.
    {{0x99, 0x4E, 0x0D, 0x0A}, 8}, {{0x87, 0xC6, 0x0D, 0x0A}, 8}, {{0x2A, 0xEB, 0x0D, 0x0A}, 8},
    {{0x2D, 0xED, 0x0D, 0x0A}, 8}, {{0x3B, 0xF2, 0x0D, 0x0A}, 8}, {{0x6D, 0xF2, 0x0D, 0x0A}, 8},
    {{0xB3, 0xF2, 0x0D, 0x0A}, 8}, {{0xD1, 0xF2, 0x0D, 0x0A}, 8}, {{0x03, 0xF3, 0x0D, 0x0A}, 8},
    {{0x3B, 0x0C, 0x0D, 0x0A}, 8}, {{0x4F, 0x0C, 0x0D, 0x0A}, 8}, {{0x6C, 0x0C, 0x0D, 0x0A}, 8},
    // 3.8, 3.9, 3.10, 3.11, 3.12 and 3.13 as released.
    {{0x55, 0x0D, 0x0D, 0x0A}, 16}, {{0x61, 0x0D, 0x0D, 0x0A}, 16}, {{0x6F, 0x0D, 0x0D, 0x0A}, 16},
    {{0xA7, 0x0D, 0x0D, 0x0A}, 16}, {{0xCB, 0x0D, 0x0D, 0x0A}, 16}, {{0xF3, 0x0D, 0x0D, 0x0A}, 16},
};

// The code object of the old header: its type 'c' and an argument count below 256.
static bool pyc_old_code(const uint8_t *buffer, uint32_t buffer_size)
{
    static const uint8_t code[] = {'c', 0, 0, 0};
    return bytes_at(buffer, buffer_size, 8, code, sizeof(code));
}

// The header from 3.7 (flags 0: time and size; bit 0: a hash, bit 1: checked against the
// source) and the code object after it: its type 'c', marked for back-references or
// not, then three counts of arguments, all zero in a module.
static bool pyc_code(const uint8_t *buffer, uint32_t buffer_size, uint32_t *time)
{
    static const uint8_t no_arguments[12] = {};
    uint32_t flags = 0;
    uint8_t type = 0;
    if (!read_u32(buffer, buffer_size, 4, &flags) || (flags != 0 && flags != 1 && flags != 3) ||
        !read_u8(buffer, buffer_size, 16, &type) || (type & 0x7F) != 'c' ||
        !bytes_at(buffer, buffer_size, 17, no_arguments, sizeof(no_arguments)))
        return false;
    if (flags != 0)
        *time = 0;
    else if (!read_u32(buffer, buffer_size, 8, time))
        return false;
    return true;
}

int header_check_pyc(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    const pyc_version_t *version = nullptr;
    for (const pyc_version_t &v : pyc_versions)
        if (bytes_at(buffer, buffer_size, 0, v.magic, sizeof(v.magic)))
            version = &v;
    uint32_t time = 0;
    if (version == nullptr ||
        (version->code_at == 8 ? !pyc_old_code(buffer, buffer_size) || !read_u32(buffer, buffer_size, 4, &time)
                               : !pyc_code(buffer, buffer_size, &time)))
        return 0;
    format_accept(new_file, "pyc");
    new_file->time = time;
    return 1;
}

void register_signatures_pyc(format_stat_t *stat)
{
    for (const pyc_version_t &v : pyc_versions)
        register_signature(0, v.magic, sizeof(v.magic), header_check_pyc, stat);
}

const format_desc_t format_pyc = {
    "pyc",
    "Python Compiled Script",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_pyc};

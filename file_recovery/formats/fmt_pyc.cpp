// Compiled Python 2 modules: a magic number of the compiler's version, the source's
// modification time and a code object of no arguments.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/executables.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t pyc_magics[][4] = {
    {0x99, 0x4E, 0x0D, 0x0A}, {0x87, 0xC6, 0x0D, 0x0A}, {0x2A, 0xEB, 0x0D, 0x0A}, {0x2D, 0xED, 0x0D, 0x0A},
    {0x3B, 0xF2, 0x0D, 0x0A}, {0x6D, 0xF2, 0x0D, 0x0A}, {0xB3, 0xF2, 0x0D, 0x0A}, {0xD1, 0xF2, 0x0D, 0x0A},
    {0x03, 0xF3, 0x0D, 0x0A}, {0x3B, 0x0C, 0x0D, 0x0A}, {0x4F, 0x0C, 0x0D, 0x0A}, {0x6C, 0x0C, 0x0D, 0x0A},
};

int header_check_pyc(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    static const uint8_t code[] = {'c', 0, 0, 0};
    uint32_t time = 0;
    if (!bytes_at(buffer, buffer_size, 8, code, sizeof(code)) || !read_u32(buffer, buffer_size, 4, &time))
        return 0;
    bool known = false;
    for (const auto &magic : pyc_magics)
        known = known || memcmp(buffer, magic, 4) == 0;
    if (!known)
        return 0;
    format_accept(new_file, "pyc");
    new_file->time = time;
    return 1;
}

void register_signatures_pyc(format_stat_t *stat)
{
    for (const auto &magic : pyc_magics)
        register_signature(0, magic, sizeof(magic), header_check_pyc, stat);
}

const format_desc_t format_pyc = {
    "pyc",
    "Python Compiled Script",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_pyc};

// Enhanced metafiles: records of a type and a size, followed to the end-of-file record.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t emf_magic[] = {' ', 'E', 'M', 'F'};

enum : uint32_t { EMF_HEADER = 1, EMF_EOF = 14 };

// Kept in the file's record: the file size its header gives, which no record reaches past.
struct emf_state_t {
    uint64_t file_size;
};

int header_check_emf(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 0, 60))
        return 0;
    const uint32_t type = load_u32(buffer), header_size = load_u32(buffer + 4);
    const uint32_t file_size = load_u32(buffer + 48);
    if (type != EMF_HEADER || file_size <= 87 || load_u16(buffer + 58) != 0 || header_size <= 51 ||
        header_size % 4 != 0)
        return 0;
    format_accept(new_file, "emf");
    if (new_file->blocksize >= 8) {
        new_file->expected_size = header_size;
        new_file->block_check = block_check_emf;
        new_file->final_check = final_check_expected_size;
        carved_file_state<emf_state_t>(new_file)->file_size = file_size;
    }
    return 1;
}

int block_check_emf(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const block_window_t w = block_window(buffer, buffer_size, file);
    uint64_t &c = file->expected_size;
    const uint64_t file_size = carved_file_state<emf_state_t>(file)->file_size;
    while (w.holds(c, 8)) {
        const uint32_t type = load_u32(w.at(c)), size = load_u32(w.at(c) + 4);
        // A bitmap record may be megabytes long; a record past the file's size is not.
        if (size < 8 || size % 4 != 0 || c + size > file_size)
            return DC_ERROR;
        c += size;
        if (type == EMF_EOF)
            return DC_STOP;
    }
    return DC_CONTINUE;
}

void register_signatures_emf(format_stat_t *stat)
{
    register_signature(40, emf_magic, sizeof(emf_magic), header_check_emf, stat);
}

const format_desc_t format_emf = {
    "emf",
    "Windows Enhanced MetaFile",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_emf};

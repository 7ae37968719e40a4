// RIFF files (AVI, WAV, drawings, animated cursors and other forms told apart by the
// form type) and "RIFX" files of form "Egg!". Every RIFF file announces its length in
// its header.
#include "file_recovery/formats/riff.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

#include <cstring>

static const uint8_t riff_magic[] = {'R', 'I', 'F', 'F'};
static const uint8_t rifx_magic[] = {'R', 'I', 'F', 'X'};
// The empty movie list that closes a header chunk when the frames follow it.
static const uint8_t riff_empty_movi[] = {'L', 'I', 'S', 'T', 0x04, 0x00, 0x00, 0x00, 'm', 'o', 'v', 'i'};

static bool is_upper(uint8_t c)
{
    return c >= 'A' && c <= 'Z';
}

static const char *riff_form_extension(const uint8_t *buffer, uint32_t buffer_size)
{
    static const struct {
        char form[5];
        const char *extension;
    } forms[] = {
        {"CDDA", "cda"}, {"RMP3", "wav"}, {"WAVE", "wav"}, {"RMID", "mid"}, {"AGNX", "agn"},
        {"MDLX", "mdl"}, {"QLCM", "qcp"}, {"WEBP", "webp"},
    };
    const uint8_t *form = buffer + 8;
    for (const auto &f : forms)
        if (memcmp(form, f.form, 4) == 0)
            return f.extension;
    if (memcmp(form, "CDR", 3) == 0)
        return "cdr";
    if (memcmp(form, "IDF ", 4) == 0 && bytes_at(buffer, buffer_size, 12, "LIST", 4))
        return "idf";
    return "avi";
}

int header_check_riff(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                      carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 0, 12))
        return 0;
    const uint8_t *form = buffer + 8;
    if (!is_upper(form[0]) || !is_upper(form[1]) || !is_upper(form[2]) ||
        !(is_upper(form[3]) || form[3] == ' ' || is_digit(form[3])))
        return 0;
    if (memcmp(form, "NUND", 4) == 0)
        return format_accept_sized(new_file, "cpr", &format_riff, static_cast<uint64_t>(load_be32(buffer + 4)) + 12);
    const uint64_t length = load_u32(buffer + 4);
    if (memcmp(form, "ACON", 4) == 0) {
        if (length < 12)
            return 0;
        // The announced length counts from the end of the 8-byte chunk header.
        return format_accept_sized(new_file, "ani", &format_riff, length + 8);
    }
    // An OpenDML extension chunk continues the AVI before it; it never starts a file.
    if (memcmp(form, "AVIX", 4) == 0)
        return 0;
    if (memcmp(form, "AVI ", 4) == 0) {
        const uint32_t blocksize = new_file->blocksize;
        carved_file_reset(new_file);
        new_file->extension = "avi";
        // The frames follow the header chunk instead of lying inside it.
        const bool frames_follow = length >= 4 && in_bounds(buffer_size, 0, length + 12) &&
                                   bytes_at(buffer, buffer_size, length - 4, riff_empty_movi, 12) &&
                                   buffer[length + 10] == 'd' && buffer[length + 11] == 'b';
        if (frames_follow && blocksize >= 8) {
            new_file->expected_size = length + 8;
            new_file->block_check = block_check_avi;
            new_file->final_check = final_check_truncate_expected;
        } else if (!frames_follow && blocksize >= 12) {
            new_file->expected_size = length + 8;
            new_file->block_check = block_check_riff;
            new_file->final_check = final_check_riff;
        }
        return 1;
    }
    if (length < 4)
        return 0;
    return format_accept_sized(new_file, riff_form_extension(buffer, buffer_size), &format_riff, length + 8);
}

int header_check_aep(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t length = 0;
    if (!bytes_at(buffer, buffer_size, 8, "Egg!", 4) || !read_be32(buffer, buffer_size, 4, &length))
        return 0;
    carved_file_reset(new_file);
    new_file->extension = "aep";
    new_file->expected_size = expected_size_clamp(&format_riff, static_cast<uint64_t>(length) + 8);
    new_file->final_check = final_check_aep;
    return 1;
}

void register_signatures_riff(format_stat_t *stat)
{
    register_signature(0, riff_magic, sizeof(riff_magic), header_check_riff, stat);
    register_signature(0, rifx_magic, sizeof(rifx_magic), header_check_aep, stat);
}

const format_desc_t format_riff = {"riff", "RIFF audio/video: wav, cdr, avi", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                   register_signatures_riff};

// EnCase evidence segments. The segment number names the extension (E01, E02, ...);
// a segment ends 60 bytes after its last "next" section header, or after its last
// "done" one in the last segment. Both are tracked as the blocks pass, in the record's
// room for the module's state, from the header check on.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t e01_magic[] = {'E', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00, 0x01};
// Section types: the name, then zeros to 16 bytes.
static const uint8_t e01_next[16] = {'n', 'e', 'x', 't'};
static const uint8_t e01_done[16] = {'d', 'o', 'n', 'e'};
// From the type to the section's end.
#define E01_SECTION_EXTRA 60u
// E01 to Z99.
#define E01_SEGMENTS 2200u

struct e01_names_t {
    char name[E01_SEGMENTS][4];
    constexpr e01_names_t() : name()
    {
        for (unsigned n = 0; n < E01_SEGMENTS; n++) {
            name[n][0] = static_cast<char>('E' + n / 100);
            name[n][1] = static_cast<char>('0' + n % 100 / 10);
            name[n][2] = static_cast<char>('0' + n % 10);
            name[n][3] = 0;
        }
    }
};
static constexpr e01_names_t e01_names;

// Where the last "next" and "done" sections seen end (0: none yet).
struct e01_ends_t {
    uint64_t next;
    uint64_t done;
};

const char *e01_segment_extension(uint16_t n)
{
    return n < E01_SEGMENTS ? e01_names.name[n] : "e01";
}

int header_check_e01(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint16_t segment = 0;
    if (!read_u16(buffer, buffer_size, 9, &segment))
        return 0;
    format_accept(new_file, e01_segment_extension(segment));
    new_file->block_check = block_check_e01;
    new_file->final_check = final_check_e01;
    *carved_file_state<e01_ends_t>(new_file) = e01_ends_t{};
    return 1;
}

int block_check_e01(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    e01_ends_t *ends = carved_file_state<e01_ends_t>(file);
    file->expected_size = ends->next;
    footer_track(buffer, buffer_size, file, e01_next, sizeof(e01_next), E01_SECTION_EXTRA, false);
    ends->next = file->expected_size;
    file->expected_size = ends->done;
    footer_track(buffer, buffer_size, file, e01_done, sizeof(e01_done), E01_SECTION_EXTRA, false);
    ends->done = file->expected_size;
    file->expected_size = ends->next != 0 ? ends->next : ends->done;
    return DC_CONTINUE;
}

void final_check_e01(carved_file_t *file)
{
    const uint64_t size = file->size;
    truncate_at_last_footer(file, e01_next, sizeof(e01_next), E01_SECTION_EXTRA);
    if (file->size != 0)
        return;
    file->size = size;
    truncate_at_last_footer(file, e01_done, sizeof(e01_done), E01_SECTION_EXTRA);
}

void register_signatures_e01(format_stat_t *stat)
{
    register_signature(0, e01_magic, sizeof(e01_magic), header_check_e01, stat);
}

const format_desc_t format_e01 = {"e01", "Encase", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_e01};

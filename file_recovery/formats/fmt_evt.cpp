// Event logs: a 48-byte header, then records each giving its length, to the
// end-of-file record and whatever follows it that is still records.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/app_data.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t evt_magic[] = {0x30, 0x00, 0x00, 0x00, 'L', 'f', 'L', 'e'};

enum : uint32_t { EVT_HEADER = 48, EVT_RECORD_HEAD = 8 };

int header_check_evt(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t header = 0, first = 0;
    if (!read_u32(buffer, buffer_size, 0, &header) || !read_u32(buffer, buffer_size, EVT_HEADER, &first) ||
        header != EVT_HEADER || first < 8)
        return 0;
    const uint32_t blocksize = new_file->blocksize;
    format_accept(new_file, "evt");
    if (blocksize >= EVT_RECORD_HEAD) {
        new_file->expected_size = EVT_HEADER;
        new_file->block_check = block_check_evt;
        new_file->final_check = final_check_expected_size;
    }
    return 1;
}

// An event record, or the end-of-file record's first marker (four equal bytes 11,
// 22, 33 or 44).
static bool evt_record_mark(const uint8_t *p)
{
    if (p[0] == 'L' && p[1] == 'f' && p[2] == 'L' && p[3] == 'e')
        return true;
    return (p[0] == 0x11 || p[0] == 0x22 || p[0] == 0x33 || p[0] == 0x44) && p[1] == p[0] && p[2] == p[0] &&
           p[3] == p[0];
}

// The walk runs over every record of a log as it is carved: one plain loop over the
// window, the cursor (a file offset) kept as a window index while it runs.
int block_check_evt(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const block_window_t w = block_window(buffer, buffer_size, file);
    if (!w.holds(file->expected_size, 0))
        return DC_CONTINUE;
    uint64_t cursor = file->expected_size;
    uint64_t i = cursor + w.half - w.file_size;
    int result = DC_CONTINUE;
    while (i + EVT_RECORD_HEAD <= w.size) {
        const uint8_t *p = buffer + i;
        const uint32_t length = load_u32(p);
        // A log never outgrows the format's limit: a length that would is not a record.
        if (!evt_record_mark(p + 4) || length < EVT_RECORD_HEAD || length > format_evt.max_size - cursor) {
            result = DC_STOP;
            break;
        }
        cursor += length;
        i += length;
    }
    file->expected_size = cursor;
    return result;
}

void register_signatures_evt(format_stat_t *stat)
{
    register_signature(0, evt_magic, sizeof(evt_magic), header_check_evt, stat);
}

const format_desc_t format_evt = {
    "evt",
    "Windows Event Log",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_evt};

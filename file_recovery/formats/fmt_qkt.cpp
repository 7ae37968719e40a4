// Apple QuickTake 100 pictures, known by their head; they run to the next file found.
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/carve/signature_index.h"

static const uint8_t qkt_magic[] = {'q', 'k', 't', 'k', 0x00, 0x00, 0x00, 0x08};

static int header_check_qkt(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "qkt");
}

void register_signatures_qkt(format_stat_t *stat)
{
    register_signature(0, qkt_magic, sizeof(qkt_magic), header_check_qkt, stat);
}

const format_desc_t format_qkt = {"qkt", "Apple QuickTake 100", 0, 1073741824, 1, 1, register_signatures_qkt};

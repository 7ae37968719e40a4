// Packet captures (little-endian, version 2 and its predecessor), known by their signature alone.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// The two signatures share their first four bytes and differ only in the fifth; both lead to the
// same check.
static const uint8_t pcap_magic1[] = {0xD4, 0xC3, 0xB2, 0xA1, 0x01, 0x00};
static const uint8_t pcap_magic2[] = {0xD4, 0xC3, 0xB2, 0xA1, 0x02, 0x00};

int header_check_pcap(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    // Reads no byte past the signature; format_accept's result is returned, and no size or end is
    // set.
    return format_accept(new_file, "pcap");
}

void register_signatures_pcap(format_stat_t *stat)
{
    // Each signature is registered at offset 0 with the same check.
    register_signature(0, pcap_magic1, sizeof(pcap_magic1), header_check_pcap, stat);
    register_signature(0, pcap_magic2, sizeof(pcap_magic2), header_check_pcap, stat);
}

// Capped at the default maximum size.
const format_desc_t format_pcap = {"pcap", "tcpdump capture file",
                                  0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_pcap};

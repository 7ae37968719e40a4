// Format "mid". Not recognised yet: its registration routine registers no
// signature, so the format can be switched on and off but finds nothing.
#include "file_recovery/formats/format_modules.h"

void register_signatures_mid(format_stat_t *) {}

const format_desc_t format_mid = {
    "mid",
    "MIDI Musical Instrument Digital Interface",
    0, 52428800, 1, 1, register_signatures_mid};

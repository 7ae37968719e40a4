#pragma once
// The user signature file: lines "<extension> <offset> <pattern>" that add signatures
// of the user's own to the format "custom" (".sorvane.sig" under HOME, else
// "sorvane.sig" in the working directory). Read again for every pass.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

struct user_signature_t {
    char *extension;
    uint8_t *bytes; // the registered signature points here
    uint32_t length;
    uint32_t offset;
    user_signature_t *next;
};

// The entries of the last reading, the file's last line first.
extern user_signature_t *user_signature_list;

// Registration function of the format "custom": reads and registers the file.
void register_signatures_custom(format_stat_t *stat);
// Registers the entries of a signature file's text; returns where parsing stopped
// (the text's end when all of it was read).
const char *signature_file_parse(format_stat_t *stat, const char *text);
// Frees the entries; only while no registered signature points to them.
void user_signatures_free(void);
int header_check_custom(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                        const carved_file_t *in_progress, carved_file_t *new_file);

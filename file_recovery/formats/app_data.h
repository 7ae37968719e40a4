#pragma once
// Application data: event logs, saved games and game projects, organiser programs,
// genealogy and password-manager files, Apple double files, music and engine-tuning
// documents. Header checks the tests call by name, the event-log walk, the final
// check and the renames.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

#define APP_HEADER_CHECK(name)                                                                                \
    int header_check_##name(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,                \
                            const carved_file_t *in_progress, carved_file_t *new_file)
APP_HEADER_CHECK(evt);
APP_HEADER_CHECK(rfp);
APP_HEADER_CHECK(d2s);
APP_HEADER_CHECK(gm6);
APP_HEADER_CHECK(xsv);
APP_HEADER_CHECK(mfa);
APP_HEADER_CHECK(save);
APP_HEADER_CHECK(prc);
APP_HEADER_CHECK(paf);
APP_HEADER_CHECK(apple);
APP_HEADER_CHECK(pzh);
APP_HEADER_CHECK(xfi);
#undef APP_HEADER_CHECK

// Event records ("LfLe") and the end-of-file record followed by their lengths; the
// record's expected size is the file offset of the next one.
int block_check_evt(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
// Written files only: cut 132 bytes after the last "!DNE!".
void final_check_mfa(carved_file_t *file);
// Written files only: the character's name and the document's text in the name.
void rename_d2s(const char *path);
void rename_pzh(const char *path);

#pragma once
// The mail-store, word-processor and publishing modules: their checks, for the modules
// and their tests.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

#define DOCUMENTS_MAIL_HEADER_CHECK(name)                                                                          \
    int header_check_##name(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,                       \
                            const carved_file_t *in_progress, carved_file_t *new_file)
DOCUMENTS_MAIL_HEADER_CHECK(pst);
DOCUMENTS_MAIL_HEADER_CHECK(dbx);
DOCUMENTS_MAIL_HEADER_CHECK(wab);
DOCUMENTS_MAIL_HEADER_CHECK(indd);
DOCUMENTS_MAIL_HEADER_CHECK(wpd);
DOCUMENTS_MAIL_HEADER_CHECK(qxd);
DOCUMENTS_MAIL_HEADER_CHECK(mobi);
DOCUMENTS_MAIL_HEADER_CHECK(cwk);
DOCUMENTS_MAIL_HEADER_CHECK(pap);
DOCUMENTS_MAIL_HEADER_CHECK(max);
DOCUMENTS_MAIL_HEADER_CHECK(comicdoc);
DOCUMENTS_MAIL_HEADER_CHECK(nsf);
DOCUMENTS_MAIL_HEADER_CHECK(wks);
DOCUMENTS_MAIL_HEADER_CHECK(psf);
#undef DOCUMENTS_MAIL_HEADER_CHECK

// InDesign: the contiguous objects stored after the pages, walked from the end of the
// pages; the first thing that is not an object ends the file at its offset rounded up
// to 4096. The final check walks them on the written file.
int block_check_indd(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
void final_check_indd(carved_file_t *file);

// Formats that end with a footer: the last one seen on the scan road, the last one in
// the written file on the other.
int block_check_mobi(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
void final_check_mobi(carved_file_t *file);
int block_check_cwk(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
void final_check_cwk(carved_file_t *file);

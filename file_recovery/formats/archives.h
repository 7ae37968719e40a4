#pragma once
// The archive, compression, package and backup modules: their checks, and what several
// of them share.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

#define ARCHIVE_HEADER_CHECK(name)                                                                                 \
    int header_check_##name(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,                       \
                            const carved_file_t *in_progress, carved_file_t *new_file)
ARCHIVE_HEADER_CHECK(tar);
ARCHIVE_HEADER_CHECK(gz);
ARCHIVE_HEADER_CHECK(bz2);
ARCHIVE_HEADER_CHECK(xz);
ARCHIVE_HEADER_CHECK(7z);
ARCHIVE_HEADER_CHECK(rar);
ARCHIVE_HEADER_CHECK(cab);
ARCHIVE_HEADER_CHECK(ar);
ARCHIVE_HEADER_CHECK(lzh);
ARCHIVE_HEADER_CHECK(arj);
ARCHIVE_HEADER_CHECK(rpm);
ARCHIVE_HEADER_CHECK(par2);
ARCHIVE_HEADER_CHECK(ace);
ARCHIVE_HEADER_CHECK(lzo);
ARCHIVE_HEADER_CHECK(szdd);
ARCHIVE_HEADER_CHECK(dar);
ARCHIVE_HEADER_CHECK(sit);
ARCHIVE_HEADER_CHECK(wim);
ARCHIVE_HEADER_CHECK(dump);
ARCHIVE_HEADER_CHECK(v2i);
ARCHIVE_HEADER_CHECK(fbf);
ARCHIVE_HEADER_CHECK(bkf);
ARCHIVE_HEADER_CHECK(mig);
#undef ARCHIVE_HEADER_CHECK

int block_check_bz2(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_lzh(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_lzo(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_ar(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_tar(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_gz(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_xz(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_rar(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_arj(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_par2(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_bkf(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_mig(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);

void final_check_xz(carved_file_t *file);
void final_check_rar(carved_file_t *file);
void final_check_arj(carved_file_t *file);
void final_check_ace(carved_file_t *file);
void final_check_bkf(carved_file_t *file);
void final_check_mig(carved_file_t *file);

void rename_gz(const char *path);
void rename_lzh(const char *path);
void rename_rpm(const char *path);
void rename_par2(const char *path);

// The end of an xz stream: a 12-byte stream footer whose flags equal the stream
// header's (stream_flags, the two bytes at 6; null: flags of the form xz writes) and
// whose CRC-32 covers its backward size and flags; true when the 12 bytes at footer
// are one.
bool xz_stream_footer_valid(const uint8_t *footer, const uint8_t *stream_flags);

// Reads up to n bytes from the start of a written file: the count read, 0 when it
// can't be opened.
size_t written_file_head(const char *path, uint8_t *buf, size_t n);

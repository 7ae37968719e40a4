#pragma once
// Key files and encrypted containers: disk-encryption volumes, eCryptfs files,
// PKCS#12 key files and AxCrypt files. Header checks the tests call by name, their
// block walks and their final checks.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"

#define ENCRYPTED_HEADER_CHECK(name)                                                                          \
    int header_check_##name(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,                \
                            const carved_file_t *in_progress, carved_file_t *new_file)
ENCRYPTED_HEADER_CHECK(vault);
ENCRYPTED_HEADER_CHECK(ecryptfs);
ENCRYPTED_HEADER_CHECK(pfx);
ENCRYPTED_HEADER_CHECK(axx);
#undef ENCRYPTED_HEADER_CHECK

// Volumes end at the first key line ('-' every 5 bytes, a zero 28 bytes on); until
// then the expected size keeps one block ahead.
int block_check_vault(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);

// The size of an eCryptfs file from its header: the header extents and the data in
// whole extents; 0 when the fields can't be those of a real file.
uint64_t ecryptfs_file_size(const uint8_t *buffer, uint64_t buffer_size);
// Written files only: a file shorter than its header says is dropped, a longer one cut.
void final_check_ecryptfs(carved_file_t *file);

// AxCrypt headers (32-bit length, type) from offset 16 to the data header (type 63),
// whose 64-bit data length ends the file. The block walk keeps its cursor in the
// expected size; the final check reads the written file.
int block_check_axx(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
void final_check_axx(carved_file_t *file);

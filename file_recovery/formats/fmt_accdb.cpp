// Access databases of the ACE engine, checked by the Access check of fmt_mdb.cpp.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"

// Supplies the ACE-engine signature to the shared Access check at offset 0. The array is not
// static, so other files can refer to it by name.
const uint8_t access_ace_magic[ACCESS_MAGIC_SIZE] = {0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n', 'd', 'a',
                                                     'r',  'd',  ' ',  'A',  'C', 'E', ' ', 'D', 'B', 0x00};

void register_signatures_accdb(format_stat_t *stat)
{
    // Matching ACCESS_MAGIC_SIZE bytes, the array's declared length, makes every byte of the name,
    // up to its closing zero, part of the match.
    register_signature(0, access_ace_magic, ACCESS_MAGIC_SIZE, header_check_access, stat);
}

const format_desc_t format_accdb = {"accdb", "Access Data Base", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                    register_signatures_accdb};

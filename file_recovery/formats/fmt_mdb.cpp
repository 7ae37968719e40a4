// Access databases of the Jet engine. Both Access formats share one check, which names
// a file by its bytes; the file counts under the format whose signature matched.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

const uint8_t access_jet_magic[ACCESS_MAGIC_SIZE] = {0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n', 'd', 'a',
                                                     'r',  'd',  ' ',  'J',  'e', 't', ' ', 'D', 'B', 0x00};

int header_check_access(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                        carved_file_t *new_file)
{
    if (bytes_at(buffer, buffer_size, 0, access_jet_magic, ACCESS_MAGIC_SIZE))
        return format_accept(new_file, "mdb");
    if (bytes_at(buffer, buffer_size, 0, access_ace_magic, ACCESS_MAGIC_SIZE))
        return format_accept(new_file, "accdb");
    return 0;
}

void register_signatures_mdb(format_stat_t *stat)
{
    register_signature(0, access_jet_magic, ACCESS_MAGIC_SIZE, header_check_access, stat);
}

const format_desc_t format_mdb = {"mdb", "Access Data Base", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_mdb};

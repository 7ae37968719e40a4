// Mobipocket e-books: a palm database whose type and creator are "BOOKMOBI"; the
// record that closes the book (its FLIS and FCIS records) ends the file 26 bytes
// after the FCIS record.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/documents_mail.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// The palm database's type and creator fields, which the registration finds at 60.
static const uint8_t mobi_magic[] = {'B', 'O', 'O', 'K', 'M', 'O', 'B', 'I'};
// The FLIS record and the start of the FCIS record, matched as one run of bytes.
static const uint8_t mobi_footer[] = {'F',  'L',  'I',  'S',  0x00, 0x00, 0x00, 0x08, 0x00, 0x41, 0x00, 0x00,
                                      0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x00, 0x03,
                                      0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,
                                      'F',  'C',  'I',  'S',  0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x10,
                                      0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// Passed with the footer to both checks as the bytes that belong to the file beyond the match.
#define MOBI_FOOTER_EXTRA 26u

// Accepts on the signature alone; the file's end comes only from the footer.
int header_check_mobi(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    format_accept(new_file, "mobi");
    new_file->block_check = block_check_mobi;
    new_file->final_check = final_check_mobi;
    return 1;
}

// Follows the footer as each block passes, through the same footer_track helper other footer-ended
// formats use.
int block_check_mobi(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return footer_track(buffer, buffer_size, file, mobi_footer, sizeof(mobi_footer), MOBI_FOOTER_EXTRA, false);
}

// After writing, cuts the file at its last footer plus the extra bytes, so when the data holds
// several footers the last one sets the end.
void final_check_mobi(carved_file_t *file)
{
    truncate_at_last_footer(file, mobi_footer, sizeof(mobi_footer), MOBI_FOOTER_EXTRA);
}

void register_signatures_mobi(format_stat_t *stat)
{
    // Registered at 60, so a match means the database header's type and creator carry the magic.
    register_signature(60, mobi_magic, sizeof(mobi_magic), header_check_mobi, stat);
}

const format_desc_t format_mobi = {
    "mobi",
    "Mobi e-book",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_mobi};

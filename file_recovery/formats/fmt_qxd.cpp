// QuarkXPress documents: the old kind begins with "XPR3", the newer ones give their
// byte order ("II" or "MM") before it, two bytes into the file.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/documents_mail.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// The older kind has these four bytes at offset 0. The newer kinds have them at offset 4, after
// their two-letter byte-order mark.
static const uint8_t qxd_magic[] = {'X', 'P', 'R', '3'};
static const uint8_t qxp_le[] = {'I', 'I', 'X', 'P', 'R', '3'};
static const uint8_t qxp_be[] = {'M', 'M', 'X', 'P', 'R', '3'};

int header_check_qxd(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // One check serves all three signatures, so it tests again which one matched. Both cannot
    // match at once, because bytes 2 and 3 would have to be "R3" and a byte-order mark together.
    const bool older = bytes_at(buffer, buffer_size, 0, qxd_magic, sizeof(qxd_magic));
    const bool newer = bytes_at(buffer, buffer_size, 2, qxp_le, sizeof(qxp_le)) ||
                       bytes_at(buffer, buffer_size, 2, qxp_be, sizeof(qxp_be));
    if (!older && !newer)
        return 0;
    format_accept(new_file, newer ? "qxp" : "qxd");
    // The minimum is the end of the matched signature: 4 for "XPR3" at 0, and 2 + 6 = 8 for the
    // newer marks.
    new_file->min_size = newer ? 8 : 4;
    return 1;
}

void register_signatures_qxd(format_stat_t *stat)
{
    register_signature(0, qxd_magic, sizeof(qxd_magic), header_check_qxd, stat);
    register_signature(2, qxp_le, sizeof(qxp_le), header_check_qxd, stat);
    register_signature(2, qxp_be, sizeof(qxp_be), header_check_qxd, stat);
}

const format_desc_t format_qxd = {
    "qxd",
    "QuarkXpress Document",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_qxd};

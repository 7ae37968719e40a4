// Print Shop documents: the length of the document's data (BE32 at 28) follows a
// header of 272 bytes. Documents hold the same signature inside, so none starts while
// a Print Shop file is in progress.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/documents_mail.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t psf_magic[] = {'P', 'S', 'D', '5', 'R', 'D', 'O', 'C'};
#define PSF_HEADER 272u

int header_check_psf(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                     carved_file_t *new_file)
{
    uint32_t length = 0;
    if ((in_progress->stat != nullptr && in_progress->stat->descriptor == &format_psf) ||
        !read_be32(buffer, buffer_size, 28, &length))
        return 0;
    return format_accept_sized(new_file, "psf", &format_psf, uint64_t{length} + PSF_HEADER);
}

void register_signatures_psf(format_stat_t *stat)
{
    register_signature(12, psf_magic, sizeof(psf_magic), header_check_psf, stat);
}

const format_desc_t format_psf = {"psf", "Print Shop", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_psf};

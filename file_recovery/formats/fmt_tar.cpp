// tar archives. A tar archive has no length field: its members are walked header by
// header to the end-of-archive marker (tar_end.cpp). While one is in progress its
// members' headers start nothing, and the header search skips the block after each of
// them (a member's data). POSIX and GNU headers carry a magic; the old format's carry
// none, so they are known by their well-formed fields and their checksum.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/carve/tar_header.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t tar_posix_magic[] = {'u', 's', 't', 'a', 'r', 0};
static const uint8_t tar_gnu_magic[] = {'u', 's', 't', 'a', 'r', ' ', ' ', 0};
// The end of the checksum field as every archiver writes it: six digits, NUL, space.
static const uint8_t tar_checksum_end[] = {0, ' '};

int header_check_tar(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                     carved_file_t *new_file)
{
    if (in_progress->stat != nullptr && in_progress->stat->descriptor == &format_tar)
        return 0;
    // The same test the header search makes inside a tar archive.
    if (buffer_size < 512 || !tar_record_is_header(buffer))
        return 0;
    format_accept(new_file, "tar");
    new_file->block_check = block_check_tar;
    return 1;
}

void register_signatures_tar(format_stat_t *stat)
{
    register_signature(257, tar_posix_magic, sizeof(tar_posix_magic), header_check_tar, stat);
    register_signature(257, tar_gnu_magic, sizeof(tar_gnu_magic), header_check_tar, stat);
    register_signature(154, tar_checksum_end, sizeof(tar_checksum_end), header_check_tar, stat);
}

const format_desc_t format_tar = {"tar", "tar archive", 512, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_tar};

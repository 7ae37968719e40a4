// 3D scenes in 64-bit IFF form: binary scenes carry their length, the other kind
// runs to the next file found.
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const char mb_magic_maya[] = "MayaFOR4";
static const char mb_magic_upper[] = "MAYAFOR4";
static const char mp_magic[] = "MPLEFOR4";

#define MB_MIN_SIZE 16u

int header_check_mb(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                    carved_file_t *new_file)
{
    uint32_t length = 0;
    // The big-endian length at 4 counts what follows the 8-byte chunk head, which starts with the
    // 8-byte type name matched at 8, so a length under 8 can't hold even that.
    if (!bytes_at(buffer, buffer_size, 0, "FOR4", 4) || !read_be32(buffer, buffer_size, 4, &length) || length < 8)
        return 0;
    // Example: a length of 100 gives an expected size of 108, the chunk head plus its contents.
    format_accept_sized(new_file, "mb", &format_mb, uint64_t{length} + 8);
    new_file->min_size = MB_MIN_SIZE;
    return 1;
}

// This kind has no length taken from its chunk head: only the FOR4 tag is checked and no expected
// size is set.
int header_check_mp(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                    carved_file_t *new_file)
{
    if (!bytes_at(buffer, buffer_size, 0, "FOR4", 4))
        return 0;
    format_accept(new_file, "mp");
    new_file->min_size = MB_MIN_SIZE;
    return 1;
}

// Signatures sit at 8, after the FOR4 tag and its length; both spellings of the binary kind share
// one check.
void register_signatures_mb(format_stat_t *stat)
{
    register_signature(8, mb_magic_maya, 8, header_check_mb, stat);
    register_signature(8, mb_magic_upper, 8, header_check_mb, stat);
    register_signature(8, mp_magic, 8, header_check_mp, stat);
}

const format_desc_t format_mb = {"mb", "Maya", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_mb};

// Format "ext". Not recognised yet: its registration routine registers no
// signature, so the format can be switched on and off but finds nothing.
#include "file_recovery/formats/format_modules.h"

void register_signatures_ext2_sb(format_stat_t *) {}

const format_desc_t format_ext2_sb = {
    "ext",
    "ext2/ext3/ext4 Superblock",
    0, FORMAT_MAX_SIZE_DEFAULT, 0, 1, register_signatures_ext2_sb};

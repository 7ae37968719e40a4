// Format "ext". Not recognised yet: its registration routine registers no
// signature, so the format can be switched on and off but finds nothing.
#include "file_recovery/formats/format_modules.h"

void register_signatures_ext2_fs(format_stat_t *) {}

const format_desc_t format_ext2_fs = {
    "ext",
    "ext2/ext3/ext4 Filesystem",
    0, 0, 1, 0, register_signatures_ext2_fs};

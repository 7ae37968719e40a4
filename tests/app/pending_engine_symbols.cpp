// The directory context and the list of listed files are defined by the file-system
// layer; until its listing code is in the build, these stand in (weak, so the real
// ones take over as soon as they are linked).
#include "file_recovery/fs/dir_ctx.h"

__attribute__((weak)) dir_ctx_t dir_ctx;
__attribute__((weak)) list_head_t found_entries = {&found_entries, &found_entries};

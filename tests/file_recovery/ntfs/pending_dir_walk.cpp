// Link stand-in for the entry sort of the folder walk, which is not on this branch yet.
// It leaves the order as it is (these tests never depend on it) and is weak, so the
// walk's own definition takes its place as soon as it exists. Remove this file then.
#include "file_recovery/fs/dir_ctx.h"

__attribute__((weak)) void sort_entry_list(list_head_t *)
{
}

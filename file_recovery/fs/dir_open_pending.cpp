// TEMPORARY SEAM while the partition and NTFS work lands: stand-ins for functions that
// other parts of the engine define. Remove each one as its real definition arrives.
#include "file_recovery/fs/fs_predicates.h"
#include "file_recovery/fs/ntfs_dir.h"
#include "file_recovery/partition/partition_glue.h"

int is_part_fat12(const part_rec_t *) { return 0; }
int is_part_fat16(const part_rec_t *) { return 0; }
int is_part_fat32(const part_rec_t *) { return 0; }
int is_part_ntfs(const part_rec_t *) { return 0; }
int is_linux_type_code(const part_rec_t *) { return 0; }
void log_partition_line(disk_dev_t *, const part_rec_t *) {}
int ntfs_dir_open(disk_dev_t *, const part_rec_t *, dir_ctx_t *, int) { return -1; }

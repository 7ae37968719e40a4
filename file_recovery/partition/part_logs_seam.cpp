// Seam: the partition logs are not built yet. No road of the scan asks a table reader
// to save headers, so saving nothing changes no result.
#include "file_recovery/partition/part_logs.h"

int save_header(disk_dev_t *, const part_rec_t *, int)
{
    return 0;
}

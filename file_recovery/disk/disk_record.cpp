// A disk record's initial values and its release.
#include "file_recovery/disk/disk.h"

#include <cstdlib>
#include <cstring>

// Sets only the description texts, identity strings, buffers and flags. The caller fills in
// device, data, methods, sector size and geometry afterwards.
void init_disk_fields(disk_dev_t *disk)
{
    disk->long_description_text[0] = '\0';
    disk->short_description_text[0] = '\0';
    disk->disk_size = 0;
    disk->model = nullptr;
    disk->serial_no = nullptr;
    disk->firmware_text = nullptr;
    disk->offset = 0;
    disk->rbuffer = nullptr;
    disk->wbuffer = nullptr;
    disk->rbuffer_size = 0;
    disk->wbuffer_size = 0;
    disk->written_flag = 0;
    disk->geometry_checked = 0;
    disk->unit = 2;
}

// Frees each owned string, the data block and both buffers, then the record. Any handle kept in
// data is not closed here; file_win32_clean closes it first.
void free_disk(disk_dev_t *disk)
{
    free(disk->device);
    free(disk->model);
    free(disk->serial_no);
    free(disk->firmware_text);
    free(disk->data);
    free(disk->rbuffer);
    free(disk->wbuffer);
    free(disk);
}

#include "app/preview_read.h"

#include "file_recovery/carve/file_writer.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/disk/alloc.h"

#include <cstdlib>
#include "file_recovery/fs/fs_opener.h"

static_assert(PREVIEW_SIZE_LIMIT == LOAD_FILE_DATA_LIMIT, "the preview and the writer's read share one limit");

int ReadEntryToBuffer(const file_entry_t *entry, void *buffer, uint64_t buffer_size)
{
    disk_dev_t *disk = scan_params.disk;
    const part_rec_t *partition = scan_params.partition;
    if (disk == nullptr || partition == nullptr)
        return -1;
    // Disk reads are serialised by the read cache; the pause keeps the carving pass
    // from competing meanwhile, and only a pause made here is lifted afterwards.
    const bool paused_here = run_control_pause(&scan_params);
    // NTFS reads the entry's own stream, never more than the buffer holds.
    const int result = read_listed_entry(disk, partition, &dir_ctx, entry, buffer, buffer_size);
    if (paused_here)
        run_control_resume(&scan_params);
    return result;
}

uint8_t *ReadFoundFileToBuffer(const carved_file_t *file, uint64_t *length)
{
    *length = 0;
    const bool paused_here = run_control_pause(&scan_params);
    const uint64_t n = file->expected_size != 0 ? file->expected_size : file->size;
    uint8_t *buffer = nullptr;
    if (n != 0 && (n >> 32) == 0 && n <= PREVIEW_SIZE_LIMIT && scan_params.disk != nullptr) {
        // The run the writer would write, as load_file_data reads it, but a read that
        // fails gives no data: zeros are not the file.
        const uint64_t run = found_file_length(file, scan_params.disk, nullptr);
        if (run != 0 && run <= LOAD_FILE_DATA_LIMIT) {
            buffer = static_cast<uint8_t *>(zalloc_or_die(run));
            const uint32_t count = static_cast<uint32_t>(run);
            if (disk_read_or_zeros(scan_params.disk, buffer, count, file->location.start) == count) {
                *length = run;
            } else {
                std::free(buffer);
                buffer = nullptr;
            }
        }
    }
    if (paused_here)
        run_control_resume(&scan_params);
    return buffer;
}

#include "app/preview_read.h"

#include "file_recovery/carve/file_writer.h"
#include "file_recovery/carve/found_runs.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/run_control.h"
#include "file_recovery/fs/fs_opener.h"

#include <cstdlib>

static_assert(PREVIEW_SIZE_LIMIT == LOAD_FILE_DATA_LIMIT, "the preview and the writer's read share one limit");

// A found file is read in the pieces its export reads (carved_copy_chunk, from its
// start, each split where a run ends), but never more than 128 KiB at once: the go-on
// flag is read before every piece, so leaving a preview waits for one piece at most.
#define PREVIEW_FOUND_PIECE_MAX 131072u

static uint32_t found_read_piece(const carved_file_t *file)
{
    const uint32_t chunk = carved_copy_chunk(file->blocksize);
    return chunk < PREVIEW_FOUND_PIECE_MAX ? chunk : PREVIEW_FOUND_PIECE_MAX;
}

PreviewSource CurrentPreviewSource(const std::atomic<int32_t> *keep_going)
{
    PreviewSource source;
    source.disk = scan_params.disk;
    source.partition = scan_params.partition;
    source.keep_going = keep_going;
    return source;
}

int ReadEntryFrom(const PreviewSource &source, const file_entry_t *entry, void *buffer, uint64_t buffer_size)
{
    if (source.disk == nullptr || source.partition == nullptr)
        return -1;
    // Disk reads are serialised by the read cache; the pause keeps the carving pass
    // from competing meanwhile, and only a pause made here is lifted afterwards.
    const bool paused_here = run_control_pause(&scan_params);
    const std::atomic<int32_t> *saved_keep_going = dir_ctx.keep_going;
    dir_ctx.keep_going = source.keep_going;
    // NTFS reads the entry's own stream, never more than the buffer holds.
    const int result = read_listed_entry(source.disk, source.partition, &dir_ctx, entry, buffer, buffer_size);
    dir_ctx.keep_going = saved_keep_going;
    if (paused_here)
        run_control_resume(&scan_params);
    return result;
}

int ReadEntryToBuffer(const file_entry_t *entry, void *buffer, uint64_t buffer_size)
{
    return ReadEntryFrom(CurrentPreviewSource(nullptr), entry, buffer, buffer_size);
}

static uint8_t *read_found(disk_dev_t *disk, const carved_file_t *file, const std::atomic<int32_t> *keep_going,
                           uint64_t *length)
{
    *length = 0;
    const bool paused_here = run_control_pause(&scan_params);
    const uint64_t n = file->expected_size != 0 ? file->expected_size : file->size;
    uint8_t *buffer = nullptr;
    if (n != 0 && (n >> 32) == 0 && n <= PREVIEW_SIZE_LIMIT && disk != nullptr) {
        // The bytes the writer would write, from the runs the carve took, as
        // load_file_data reads them. What does not read is zeros, as the export writes
        // it: a picture with a bad sector still shows.
        const uint64_t bytes = found_file_length(file, disk, nullptr);
        if (bytes != 0 && bytes <= LOAD_FILE_DATA_LIMIT) {
            buffer = static_cast<uint8_t *>(zalloc_or_die(bytes));
            const uint64_t piece = found_read_piece(file);
            uint64_t done = 0;
            while (done < bytes && !copy_stopped(keep_going)) {
                const uint32_t count = static_cast<uint32_t>(bytes - done < piece ? bytes - done : piece);
                found_file_read(disk, file, buffer + done, count, done);
                done += count;
            }
            if (done == bytes) {
                *length = bytes;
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

uint8_t *ReadFoundFileFrom(const PreviewSource &source, const carved_file_t *file, uint64_t *length)
{
    return read_found(source.disk, file, source.keep_going, length);
}

uint8_t *ReadFoundFileToBuffer(const carved_file_t *file, uint64_t *length)
{
    return read_found(scan_params.disk, file, nullptr, length);
}

// The multi-pass road of the sector loop: each file that starts gets its output in
// "<output folder>.<folder number>/", each block it takes is written there (ext2
// indirect blocks skipped in the ext2 statuses), all under the file's temporary name;
// a file that ends is finished with its format's final check, cut to its size and
// only then given its real name.
#include "file_recovery/carve/carve_road.h"
#include "file_recovery/carve/carving_pass.h"
#include "file_recovery/carve/file_finish.h"
#include "file_recovery/carve/multi_pass.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/fs/unfinished_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

static uint32_t le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

int ext2_indirect_block(const uint8_t *block, uint32_t blocksize)
{
    const uint32_t n = blocksize / 4;
    if (n < 2 || le32(block) == 0)
        return 0;
    // A double-indirect block points to indirect blocks, each followed by n data blocks.
    const uint64_t step = le32(block + 4) == static_cast<uint64_t>(le32(block)) + n + 1 ? n + 1 : 1;
    uint64_t previous = le32(block);
    bool ended = false;
    for (uint32_t i = 1; i < n; i++) {
        const uint32_t v = le32(block + 4 * i);
        if (ended) {
            if (v != 0)
                return 0;
        } else if (v == 0) {
            ended = true;
        } else if (v != previous + step) {
            return 0;
        } else {
            previous = v;
        }
    }
    return 1;
}

int carved_file_open_output(carved_file_t *file, scan_params_t *params)
{
    const std::string root = std::string(params->output_folder != nullptr ? params->output_folder : "") + "." +
                             std::to_string(params->folder_number);
    auto *out = new unfinished_output_t;
    bool made = params->output_folder != nullptr && unfinished_output_open(root, file->name, true, out);
    if (made && out->path.size() >= sizeof(file->name)) {
        errno = ENAMETOOLONG;
        unfinished_output_discard(out);
        made = false;
    }
    if (!made) {
        log_message(LOG_LEVEL_FATAL, "Cannot create file %s/%s: %s\n", root.c_str(), file->name, strerror(errno));
        delete out;
        params->refused_count++;
        return -1;
    }
    // Unbuffered: a failed write is seen at the block that failed, with the bytes
    // that did reach the file.
    setvbuf(out->file, nullptr, _IONBF, 0);
    // The record names where its bytes are: the temporary name, until it is whole.
    memcpy(file->name, out->path.c_str(), out->path.size() + 1);
    file->handle = out->file;
    file->unfinished = out;
    return 0;
}

static int multi_file_started(carved_file_t *file, scan_params_t *params)
{
    return file->stat->descriptor->recover == 1 ? carved_file_open_output(file, params) : 0;
}

static int multi_block_taken(carved_file_t *file, scan_params_t *params, const uint8_t *block, uint64_t offset)
{
    const uint32_t bs = params->blocksize;
    if ((params->status == STATUS_EXT2_ON || params->status == STATUS_EXT2_ON_SAVE_EVERYTHING) &&
        file->size / bs >= 12 && ext2_indirect_block(block, bs)) {
        const uint32_t ss = params->disk->sector_size;
        log_message(LOG_LEVEL_DEVICE, "Skipping sector %10llu/%llu\n",
                    static_cast<unsigned long long>((offset - params->partition->part_offset) / ss),
                    static_cast<unsigned long long>((params->partition->part_size - 1) / ss));
        return CARVE_BLOCK_SKIPPED;
    }
    if (file->handle == nullptr)
        return CARVE_BLOCK_DATA;
    if (fwrite(block, 1, bs, file->handle) == bs)
        return CARVE_BLOCK_DATA;
    const int error = errno;
    log_message(LOG_LEVEL_FATAL, "Cannot write to file %s: %s\n", file->name, strerror(error));
    params->refused_count++;
    if (error == EFBIG) {
        // Too large for the destination, this file can't be recovered there, but
        // smaller ones can: its cut output goes, it ends here (its blocks are its
        // own, not searched again, so no later pass meets it again) and the run goes
        // on with the next file.
        carved_file_discard_output(file);
        file->size += bs;
        return CARVE_BLOCK_FILE_END;
    }
    return CARVE_BLOCK_FAIL;
}

static void multi_file_closed(int finished, uint64_t file_start, list_head_t *list, alloc_data_t **current,
                              uint64_t *offset)
{
    if (finished == 0)
        return;
    const uint64_t before = *offset;
    search_space_step_back(list, current, offset, file_start);
    // Blocks given back right before the position join the range it lies in: they
    // are read again too.
    if (*offset == before && &(*current)->link != list && (*current)->start < *offset &&
        (*current)->start >= file_start)
        *offset = (*current)->start;
}

static void multi_file_dropped(carved_file_t *file, scan_params_t *params, list_head_t *list)
{
    // An output cut short is no recovered file; its blocks go back unmarked and the
    // run resumes at its start.
    if (file->handle != nullptr)
        carved_file_discard_output(file);
    format_stat_t *stat = file->stat;
    file->stat = nullptr;
    file_blocks_release(file, list);
    file->stat = stat;
    params->offset.store(file->location.start);
    carved_file_reset(file);
}

static const carve_road_t multi_road = {
    multi_file_started, multi_block_taken, nullptr, multi_file_closed, multi_file_dropped,
};

int scan_sectors_multi(scan_params_t *params, const scan_options_t *options, list_head_t *list)
{
    return scan_sectors_road(params, options, &multi_road, list);
}

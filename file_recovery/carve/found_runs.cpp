/*
 * Builds and reads the table of later runs stored after a found copy's name. found_runs_of_blocks
 * counts or writes the runs from the block list when the carve ends. found_file_place maps a file
 * offset to a disk offset by binary search over the runs; found_file_read and found_file_within
 * build on it.
 */
#include "file_recovery/carve/found_runs.h"

#include <algorithm>
#include <cstring>

size_t found_runs_offset(const carved_file_t *file)
{
    const size_t end = offsetof(carved_file_t, name) + strnlen(file->name, sizeof(file->name) - 1) + 1;
    // Example: a name starting at offset 100 and holding 10 characters ends at 111 with its
    // terminator, and 8-byte alignment rounds that up to 112.
    return (end + alignof(found_run_t) - 1) / alignof(found_run_t) * alignof(found_run_t);
}

const found_run_t *found_file_runs(const carved_file_t *file)
{
    if (file->later_runs == 0)
        return nullptr;
    return reinterpret_cast<const found_run_t *>(reinterpret_cast<const char *>(file) + found_runs_offset(file));
}

uint32_t found_runs_of_blocks(const carved_file_t *file, found_run_t *runs)
{
    // Runs stop at the bytes an export writes, so blocks past a smaller expected size add no run.
    uint64_t kept = file->size;
    if (file->expected_size != 0 && file->expected_size < kept)
        kept = file->expected_size;
    const list_head_t *head = &file->location.link;
    uint32_t count = 0;
    uint64_t at = 0;
    uint64_t next = 0; // the disk byte right after the run so far
    for (const list_head_t *pos = head->next; pos != head && at < kept; pos = pos->next) {
        const file_block_t *b = list_entry(const_cast<list_head_t *>(pos), file_block_t, link);
        if (b->data == 0)
            continue;
        if (at == 0) {
            // A block list that does not start at location.start cannot be described by later runs
            // alone, so 0 makes readers use one run from location.start.
            if (b->start != file->location.start)
                return 0;
        } else if (b->start != next) {
            if (runs != nullptr)
                runs[count] = found_run_t{at, b->start};
            count++;
        }
        // Example: blocks 1000..1511, 1512..2023 and 4096..4607 with size 1536 give one later run
        // {1024, 4096}; the last block counts only 512 bytes.
        const uint64_t length = std::min(b->end - b->start + 1, kept - at);
        at += length;
        next = b->start + length;
    }
    return count;
}

uint64_t found_file_place(const carved_file_t *file, uint64_t at, uint64_t *span)
{
    const found_run_t *runs = found_file_runs(file);
    const found_run_t *end = runs + file->later_runs;
    // The first run whose first byte lies past at; the one before it holds at.
    const found_run_t *after =
        std::upper_bound(runs, end, at, [](uint64_t offset, const found_run_t &r) { return offset < r.at; });
    *span = after != end ? after->at - at : UINT64_MAX;
    // With no later runs, runs is null and the empty search returns it, so the byte lies at
    // location.start + at. Example: with runs {1024, 4096}, at 500 gives span 524, and at 1500
    // gives 4572 with an unbounded span.
    if (after == runs)
        return file->location.start + at;
    const found_run_t &in = after[-1];
    return in.start + (at - in.at);
}

uint64_t found_file_within(const carved_file_t *file, uint64_t n, uint64_t end)
{
    const found_run_t *runs = found_file_runs(file);
    // A file without later runs counts as one run that starts at file byte 0.
    const found_run_t last = runs != nullptr ? runs[file->later_runs - 1] : found_run_t{0, file->location.start};
    if (n <= last.at)
        return n;
    if (last.start >= end)
        return last.at;
    return std::min(n, last.at + (end - last.start));
}

uint32_t found_file_read(disk_dev_t *disk, const carved_file_t *file, void *buffer, uint32_t count, uint64_t at)
{
    auto *out = static_cast<uint8_t *>(buffer);
    uint32_t valid = count;
    uint32_t done = 0;
    while (done < count) {
        uint64_t span = 0;
        const uint64_t place = found_file_place(file, at + done, &span);
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(count - done, span));
        const uint32_t read = disk_read_or_zeros(disk, out + done, piece, place);
        // Only the first short read sets valid. Later pieces are still read, so the whole buffer
        // is filled, with zeros where reads failed.
        if (read < piece && valid == count)
            valid = done + read;
        done += piece;
    }
    return valid;
}

#pragma once
// The search space: the byte ranges of the disk that the carving pass has still to
// examine, in ascending order, disjoint (neighbours may touch). The scan thread
// changes it while the progress display reads it: every operation that changes a list
// takes search_space_mutex, and a thread other than the one that changes the list
// holds it while it walks the list.
// Implemented in search_space.cpp, search_space_ahead.cpp and file_blocks.cpp.
#include <cstdint>
#include <mutex>

#include "file_recovery/carve/carved_file.h"
#include "file_recovery/disk/disk.h"
#include "file_recovery/partition/partition.h"

struct scan_params_t;

struct alloc_data_t {
    list_head_t link;
    uint64_t start;      // first byte
    uint64_t end;        // last byte, inclusive
    format_stat_t *stat; // a rejected file started here; cleared when start moves
    uint32_t data;       // 1 for every range
};

extern list_head_t list_search_space;
extern std::mutex search_space_mutex;

// The position of a loop is a range and an offset inside it; the list head (as
// returned by search_space_end) means the space is exhausted.
inline alloc_data_t *search_space_end(list_head_t *list)
{
    return list_entry(list, alloc_data_t, link);
}
inline alloc_data_t *search_space_first(list_head_t *list)
{
    return list_entry(list->next, alloc_data_t, link);
}

void search_space_init(list_head_t *list, const disk_dev_t *disk, const part_rec_t *partition);
void search_space_remove(list_head_t *list, uint64_t start, uint64_t end);
// Gives back a range that is not in the space. One neighbour at most is merged.
void search_space_insert(list_head_t *list, uint64_t start, uint64_t end);
// Takes the block at *offset out of the space and moves the position past it.
void file_block_remove_from_sp(list_head_t *list, alloc_data_t **current, uint64_t *offset,
                               uint32_t blocksize);
// Appends the block at *offset to the file's block list, then takes it as above.
void file_block_add(carved_file_t *file, list_head_t *list, alloc_data_t **current, uint64_t *offset,
                    uint32_t size, uint32_t data);
// Moves the position one block on without taking it.
void search_space_next_block(list_head_t *list, alloc_data_t **current, uint64_t *offset, uint32_t blocksize);
// Moves the position (*range, *offset) n blocks on, as n search_space_next_block steps
// would; false, leaving it, when the search space ends before. However many ranges lie
// up to that block or are left in the space, it steps over a few: it keeps counts of
// the blocks left at every few ranges of the list last asked about, while no change
// reaches them. For the scan thread's loops; callers hold no lock.
bool search_space_block_ahead(list_head_t *list, const alloc_data_t **range, uint64_t *offset, uint64_t n,
                              uint32_t blocksize);
// Marks a file start found at offset inside range: the range itself when it starts
// there, else its part from offset on, split off; returns the marked range.
alloc_data_t *search_space_mark(alloc_data_t *range, uint64_t offset, format_stat_t *stat);
alloc_data_t *search_space_locate(list_head_t *list, uint64_t offset);
uint64_t search_space_resume_point(const scan_params_t *params, alloc_data_t **current, list_head_t *list);
void search_space_align(uint32_t blocksize, list_head_t *list, uint64_t offset);
// Keeps the current range and the 10,000 before it; frees the ranges before them.
void search_space_trim(list_head_t *list, alloc_data_t *current);
void search_space_step_back(list_head_t *list, alloc_data_t **current, uint64_t *offset, uint64_t limit);
// Puts a position that lies past the block at offset block back on it, once the block
// has been given back to the space (it then lies in the position's range or right
// before it); leaves a position on or before the block, or one whose block is not in
// the space, as it is.
void search_space_back_to(list_head_t *list, alloc_data_t **current, uint64_t *offset, uint64_t block);
void search_space_summary(list_head_t *list, const alloc_data_t *current, uint32_t sector_size,
                          int32_t keep_corrupted_file, int32_t verbose);
void format_stats_recount(format_stat_t *stats, list_head_t *list);
void search_space_free(list_head_t *list);

// A carved file's block list.
void file_blocks_free(carved_file_t *file);
// End of the last block file_blocks_free freed (read by the fragment search).
extern uint64_t file_blocks_last_end;
void file_blocks_log(const carved_file_t *file, uint32_t sector_size);
// Gives every block of a rejected file back; the first one keeps the file's format.
void file_blocks_release(carved_file_t *file, list_head_t *list);
// Keeps the blocks that hold the file's size and gives the rest back; 1 when at
// least one whole element was given back.
int file_blocks_trim_to_size(carved_file_t *file, list_head_t *list, uint32_t blocksize);

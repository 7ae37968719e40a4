#pragma once
// Cluster runs of FAT and exFAT volumes: reading a folder's clusters and copying a
// file's, following the allocation table the way both file systems share.
#include <atomic>
#include <cstdint>

#include "file_recovery/disk/disk.h"
#include "file_recovery/partition/partition.h"

struct cluster_source_t {
    disk_dev_t *disk;
    const part_rec_t *partition;
    uint32_t cluster_size;
    uint32_t cluster_count; // valid clusters are 2 .. cluster_count + 1
    // Byte offset of a cluster on the disk.
    uint64_t (*offset)(const cluster_source_t *src, uint32_t cluster);
    // The allocation-table value of a cluster: 0 when it can't be read, and then
    // *unread (unless null) becomes true.
    uint32_t (*next)(const cluster_source_t *src, uint32_t cluster, bool *unread);
    // True for the file system's end-of-chain values.
    bool (*is_end)(const cluster_source_t *src, uint32_t value);
    const void *fs; // the file system's private record
};

inline bool cluster_valid(const cluster_source_t *src, uint32_t cluster)
{
    return cluster >= 2 && cluster - 2 < src->cluster_count;
}

// Reads count bytes of a cluster into buffer; what the read did not fill is zeros.
// Returns the bytes read.
uint32_t cluster_read(const cluster_source_t *src, uint32_t cluster, void *buffer, uint32_t count);

struct dir_holes_t;

// A cluster that a folder's walk reached by a guess, after a table entry that did not
// read.
struct dir_guess_t {
    const uint8_t *folder;    // the folder's bytes read so far, the guessed cluster last
    uint32_t at;              // where the guessed cluster starts in folder
    uint32_t size;            // its bytes
    uint32_t cluster;         // its number
    const dir_holes_t *holes; // the bytes of folder that did not read (zeros)
};

// How a folder's clusters are found and what is logged on the way.
struct dir_chain_read_t {
    uint64_t run_bytes;          // non-zero: one contiguous run of this length, no table
    uint32_t max_bytes;          // the file system's largest folder
    const char *read_error_text; // logged when a cluster can't be read whole
    bool log_clusters;           // "FAT: cluster=..." for each cluster
    // When set, the first cluster is kept only if this accepts it, or, when its first
    // two entries did not read, if first_unread_ok says so.
    bool (*first_ok)(const uint8_t *cluster, uint32_t size);
    bool first_unread_ok;
    // When set, a cluster reached by a guess is kept only if this takes it for the
    // folder's own (else the folder ends).
    bool (*guess_ok)(const dir_guess_t *guess);
    // The listing's run control (the folder context's): a stop ends the folder.
    const std::atomic<int32_t> *run_control;
};

// The clusters of a folder in one heap buffer (*out_size bytes; the caller frees it),
// or null when nothing was read. A chain is followed while its values are valid
// clusters; an end-of-chain value or 0 ends it; any other value, or a table entry that
// reads from no copy, continues with the next cluster numbers (as a file's copy does),
// for at most DIR_BROKEN_CHAIN_CLUSTERS clusters in all. A
// cluster met twice ends the folder; so do max_bytes, a stop and a cluster past the
// disk's end. A cluster that does not read whole is kept, and the chain goes on: its
// sectors that failed are zeros, noted in holes (dir_holes.h; the caller frees them).
#define DIR_BROKEN_CHAIN_CLUSTERS 30
uint8_t *cluster_read_dir(const cluster_source_t *src, uint32_t first, const dir_chain_read_t *how,
                          uint32_t *out_size, dir_holes_t *holes);

// Receives the pieces of a copied file in order; 0 when taken, -1 on failure.
typedef int (*cluster_sink_fn)(void *sink, const uint8_t *data, uint32_t count, uint64_t position);

// Copies size bytes from the cluster first: along the chain; when first is free in the
// table (a deleted file), over the following free clusters; once the chain shows a
// value that is no valid cluster (or a cluster this file already used), over the next
// cluster numbers; with contiguous set, over the next cluster numbers from the start.
// Unreadable clusters are copied as zeros ("<who>: Can't read cluster %u."); a table
// entry that can't be read leaves the copy to a guess, so it counts as damage too.
// keep_going (null: none) is read before each cluster and each step along the table:
// once it is 0 the copy ends.
// With a read-ahead set for the thread (cache_read_ahead_set), clusters that follow each
// other on the disk are read ahead together, up to that many bytes and never past the
// file's run.
// Returns DIR_COPY_OK, DIR_COPY_FAILED (the sink failed), DIR_COPY_STOPPED or
// DIR_COPY_DAMAGED (unreadable clusters, or the clusters ran out before size bytes).
int cluster_copy(const cluster_source_t *src, uint32_t first, uint64_t size, bool contiguous, const char *who,
                 cluster_sink_fn sink, void *sink_ctx, const std::atomic<int32_t> *keep_going);

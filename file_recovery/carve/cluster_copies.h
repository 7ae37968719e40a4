#pragma once
// How many times the FAT unformat walk copied each cluster of the old volume, kept as
// runs of clusters that share one count: old folders that name the same clusters again
// and again (crafted ones, or stale copies) can be held to a bound, whatever the size of
// the volume, in room that grows with the copies made and not with the clusters.
#include <cstdint>
#include <map>

struct cluster_copies_t {
    // Key: the first cluster of a run; value: the copies of each cluster from there up
    // to the next key. Clusters before the first key were never copied.
    std::map<uint64_t, uint32_t> runs;
};

// The most times any cluster of [first, first + count) was copied.
uint32_t cluster_copies_most(const cluster_copies_t *copies, uint64_t first, uint64_t count);
// Counts one more copy of every cluster of [first, first + count).
void cluster_copies_add(cluster_copies_t *copies, uint64_t first, uint64_t count);

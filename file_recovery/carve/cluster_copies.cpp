#include "file_recovery/carve/cluster_copies.h"

#include <cstdint>
#include <iterator>

typedef std::map<uint64_t, uint32_t> cluster_runs_t;

// One past the last cluster of [first, first + count), held below the top of the range.
static uint64_t run_end(uint64_t first, uint64_t count)
{
    return count > UINT64_MAX - first ? UINT64_MAX : first + count;
}

uint32_t cluster_copies_most(const cluster_copies_t *copies, uint64_t first, uint64_t count)
{
    if (count == 0)
        return 0;
    const uint64_t end = run_end(first, count);
    auto it = copies->runs.upper_bound(first);
    uint32_t most = it == copies->runs.begin() ? 0 : std::prev(it)->second;
    for (; it != copies->runs.end() && it->first < end; ++it)
        if (it->second > most)
            most = it->second;
    return most;
}

// Makes cluster x the first of a run, with the count it had.
static cluster_runs_t::iterator split_at(cluster_runs_t &runs, uint64_t x)
{
    auto it = runs.lower_bound(x);
    if (it != runs.end() && it->first == x)
        return it;
    const uint32_t count = it == runs.begin() ? 0 : std::prev(it)->second;
    return runs.emplace_hint(it, x, count);
}

void cluster_copies_add(cluster_copies_t *copies, uint64_t first, uint64_t count)
{
    if (count == 0)
        return;
    cluster_runs_t &runs = copies->runs;
    const uint64_t end = run_end(first, count);
    split_at(runs, end);
    auto it = split_at(runs, first);
    for (auto pos = it; pos->first < end; ++pos)
        pos->second++;
    // Neighbouring runs of one count become one, so the map holds no more runs than the
    // copies made have edges.
    uint32_t previous = it == runs.begin() ? 0 : std::prev(it)->second;
    const auto stop = runs.upper_bound(end);
    while (it != stop) {
        if (it->second == previous) {
            it = runs.erase(it);
        } else {
            previous = it->second;
            ++it;
        }
    }
}

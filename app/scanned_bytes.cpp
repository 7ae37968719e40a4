#include "app/recovery_util.h"

#include "file_recovery/carve/search_space.h"
#include "file_recovery/disk/log.h"

#include <mutex>

uint64_t GetScannedBytes(int32_t mode)
{
    const uint64_t offset = scan_params.offset.load();
    const uint64_t base = scan_params.progress_base;
    if (offset == SCAN_OFFSET_UNSET || offset <= base)
        return 0 - base;
    uint64_t sum = 0;
    {
        // The carving pass changes the list meanwhile; it takes the same lock.
        std::lock_guard<std::mutex> lock(search_space_mutex);
        list_for_each(pos, &list_search_space) {
            const alloc_data_t *range = list_entry(pos, alloc_data_t, link);
            // Ranges are inclusive: each holds end - start + 1 bytes, the one that
            // starts at byte 0 (a whole volume) like any other.
            if (mode == SCANNED_BYTES_DONE) {
                // The ranges are in ascending order: none after this one counts, so the
                // walk ends at the current offset instead of crossing the whole space
                // once a second.
                if (range->start >= offset)
                    break;
                // The bytes before the offset: never more than the range holds, so
                // the scanned part never exceeds the whole.
                sum += offset <= range->end ? offset - range->start : range->end - range->start + 1;
            } else {
                sum += range->end - range->start + 1;
                log_message(LOG_LEVEL_INFO, "%lld\t%lld\t%lld\n", static_cast<long long>(range->start),
                            static_cast<long long>(range->end), static_cast<long long>(sum));
            }
        }
    }
    flush_log();
    return sum - base;
}

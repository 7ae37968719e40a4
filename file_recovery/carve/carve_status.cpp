/*
 * Moves a carving run from one status to the next as set by the options, gives each status its
 * name for the log, and logs how many files each format recovered, most first.
 */
#include "file_recovery/carve/carving_pass.h"

#include "file_recovery/carve/scan_params.h"
#include "file_recovery/disk/log.h"

#include <algorithm>
#include <vector>

void carve_status_next(scan_params_t *params, const scan_options_t *options)
{
    const bool keep = options->keep_corrupted_file > 0;
    switch (params->status) {
    // The count from the offset search does not carry into the carving passes that follow it.
    case STATUS_FIND_OFFSET:
        params->status = options->mode_ext2 != 0 ? STATUS_EXT2_ON : STATUS_EXT2_OFF;
        params->file_count = 0;
        break;
    case STATUS_UNFORMAT:
        params->status = STATUS_FIND_OFFSET;
        break;
    case STATUS_EXT2_ON:
        // With paranoid 2 and keep set, EXT2_ON goes to EXT2_ON_BF, then to
        // EXT2_ON_SAVE_EVERYTHING, then by the default case to QUIT; with paranoid 0 it goes
        // straight to QUIT.
        params->status = options->paranoid > 1                ? STATUS_EXT2_ON_BF
                         : options->paranoid == 1 && keep     ? STATUS_EXT2_ON_SAVE_EVERYTHING
                                                              : STATUS_QUIT;
        break;
    case STATUS_EXT2_ON_BF:
        params->status = keep ? STATUS_EXT2_ON_SAVE_EVERYTHING : STATUS_QUIT;
        break;
    case STATUS_EXT2_OFF:
        params->status = options->paranoid > 1                ? STATUS_EXT2_OFF_BF
                         : options->paranoid == 1 && keep     ? STATUS_EXT2_OFF_SAVE_EVERYTHING
                                                              : STATUS_QUIT;
        break;
    case STATUS_EXT2_OFF_BF:
        params->status = keep ? STATUS_EXT2_OFF_SAVE_EVERYTHING : STATUS_QUIT;
        break;
    // The save-everything statuses and any unknown value end the run.
    default:
        params->status = STATUS_QUIT;
        break;
    }
}

const char *carve_status_name(uint32_t status)
{
    static const char *const names[] = {
        "STATUS_FIND_OFFSET", "STATUS_UNFORMAT",    "STATUS_EXT2_ON",
        "STATUS_EXT2_ON_BF",  "STATUS_EXT2_OFF",    "STATUS_EXT2_OFF_BF",
        "STATUS_EXT2_ON_SAVE_EVERYTHING", "STATUS_EXT2_OFF_SAVE_EVERYTHING",
    };
    // A value at or past STATUS_QUIT reads as STATUS_QUIT; any lower value indexes the table, so
    // its order must follow the status numbers.
    return status < STATUS_QUIT ? names[status] : "STATUS_QUIT";
}

void format_stats_log(const format_stat_t *stats)
{
    std::vector<format_stat_t> sorted;
    // The table ends at the first entry with no descriptor.
    for (const format_stat_t *s = stats; s->descriptor != nullptr; s++)
        sorted.push_back(*s);
    if (sorted.empty())
        return;
    // A stable sort keeps table order among formats with equal counts.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const format_stat_t &a, const format_stat_t &b) { return a.recovered > b.recovered; });
    uint32_t total = 0;
    for (const format_stat_t &s : sorted) {
        total += s.recovered;
        // Formats that neither recovered nor rejected anything are left out of the listing but
        // still add to the total.
        if (s.recovered + s.rejected == 0)
            continue;
        log_message(LOG_LEVEL_INFO, "%s: %u/%u recovered\n",
                    s.descriptor->extension != nullptr ? s.descriptor->extension : "", s.recovered,
                    s.recovered + s.rejected);
    }
    // A total of 0 or 1 takes the singular wording.
    log_message(LOG_LEVEL_INFO, total < 2 ? "Total: %u file found\n\n" : "Total: %u files found\n\n", total);
}

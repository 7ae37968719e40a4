/*
 * Chooses the partition-table format for a disk by trying format readers in turn, and then picks
 * the display unit. The whole-disk None view is tried first. The other formats are tried only when
 * None finds nothing or its first partition has no recognised file system, and the first reader
 * that returns a list wins. The lists read while probing are freed, so only disk->arch and
 * disk->detected_arch remain.
 */
#include "file_recovery/disk/log.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"

// The formats tried after None, in this order.
static const part_table_t *const g_table_order[] = {&arch_xbox, &arch_gpt, &arch_humax, &arch_i386, &arch_sun,
                                                   &arch_mac};

void detect_partition_table(disk_dev_t *disk)
{
    // Logging is turned off so that the readers' output while probing does not reach the log; the
    // old mask is restored before the result is logged.
    const uint32_t old_mask = set_log_mask(0);
    disk->arch = &arch_none;
    part_node_t *list = arch_none.read_part(disk, 0, 0);
    // A first partition with upart_type 0 means the whole-disk probes recognised no file system,
    // so the table formats get their turn.
    if (list == nullptr || (list->part != nullptr && list->part->upart_type == 0)) {
        free_partition_list(list);
        list = nullptr;
        for (const part_table_t *arch : g_table_order) {
            disk->arch = arch;
            list = arch->read_part(disk, 0, 0);
            if (list != nullptr)
                break;
        }
    }
    set_log_mask(old_mask);
    if (list != nullptr) {
        disk->detected_arch = disk->arch;
        log_message(LOG_LEVEL_INFO, "Partition table type (auto): %s\n", disk->arch->name);
        free_partition_list(list);
    } else {
        // When no format is found, detected_arch stays null while arch falls back to None, so
        // callers can tell a default from a detection.
        disk->detected_arch = nullptr;
        disk->arch = &arch_none;
        log_message(LOG_LEVEL_INFO, "Partition table type default to %s\n", "None");
    }
    choose_display_unit(disk);
}

void choose_display_unit(disk_dev_t *disk)
{
    // Unit 1 is chosen for Mac, EFI GPT and Humax tables or for a 1-head, 1-sector geometry; every
    // other case gets 2.
    if (disk->arch == &arch_mac || disk->arch == &arch_gpt || disk->arch == &arch_humax ||
        (disk->heads_per_cylinder == 1 && disk->sectors_per_head == 1))
        disk->unit = 1;
    else
        disk->unit = 2;
}

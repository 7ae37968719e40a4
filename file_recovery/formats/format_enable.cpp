/*
 * Builds, during static initialisation, a copy of the format table with each format's default
 * enabled flag, ending in an entry with a null descriptor. Resetting to the defaults walks any
 * such list up to that entry.
 */
#include "file_recovery/formats/format_table.h"

format_enable_t format_enable_list[FORMAT_TABLE_SIZE + 1];

// The table is constant-initialised, so it is complete before this runs.
static int build_format_enable_list()
{
    uint32_t n = 0;
    // Copying stops at the first null entry or at the table's capacity, whichever comes first.
    for (; n < FORMAT_TABLE_SIZE && format_table[n] != nullptr; n++) {
        format_enable_list[n].descriptor = format_table[n];
        format_enable_list[n].enabled = format_table[n]->enabled_by_default;
    }
    // The remaining entries, including the one extra slot, are zeroed, so the list always ends
    // with a null descriptor even when the table is full.
    for (; n <= FORMAT_TABLE_SIZE; n++)
        format_enable_list[n] = format_enable_t{0, nullptr};
    return 1;
}
static const int format_enable_list_built = build_format_enable_list();

void format_enable_reset_defaults(format_enable_t *list)
{
    (void)format_enable_list_built;
    // The list must end with a null descriptor.
    for (format_enable_t *e = list; e->descriptor != nullptr; e++)
        e->enabled = e->descriptor->enabled_by_default;
}

/*
 * Builds a partition's one-line text into a single static buffer, one piece at a time through a
 * bounded append helper, and then logs and prints it. Every call of format_partition_line
 * overwrites that same buffer. A caller must therefore use or copy the returned text before the
 * next call, as log_partition_line does by logging it at once. The columns come from the table
 * format's callbacks and the disk's unit: sector numbers or cylinder/head/sector.
 */
#include "file_recovery/partition/part_line.h"

#include "file_recovery/disk/log.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

// Shared by every call, so a text returned earlier changes on the next formatting.
static char g_line[200];

char status_letter(const part_rec_t *partition)
{
    switch (partition->status) {
    case STATUS_DELETED:
        return 'D';
    case STATUS_PRIM:
        return 'P';
    case STATUS_PRIM_BOOT:
        return '*';
    case STATUS_LOG:
        return 'L';
    case STATUS_EXT:
        return 'E';
    case STATUS_EXT_IN_EXT:
        return 'X';
    default:
        return ' ';
    }
}

// Appends to the line, never past 199 characters.
static void line_add(size_t *pos, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void line_add(size_t *pos, const char *format, ...)
{
    // Once the line is full, further pieces are dropped, so a long label cannot push past the
    // terminator.
    if (*pos >= sizeof(g_line) - 1)
        return;
    va_list ap;
    va_start(ap, format);
    // vsnprintf returns the length it wanted to write, not what fit. At pos 190 a 20-character
    // piece returns 20, and pos would become 210; the clamp below brings it back to 199.
    int n = vsnprintf(g_line + *pos, sizeof(g_line) - *pos, format, ap);
    va_end(ap);
    if (n > 0)
        *pos += static_cast<size_t>(n);
    if (*pos > sizeof(g_line) - 1)
        *pos = sizeof(g_line) - 1;
}

const char *format_partition_line(const disk_dev_t *disk, const part_rec_t *partition)
{
    g_line[0] = '\0';
    const part_table_t *arch = partition->arch;
    if (arch == nullptr) {
        log_message(LOG_LEVEL_ERROR, "BUG: No arch for a partition\n");
        return g_line;
    }
    size_t pos = 0;
    // Nested extended records and records without an order get three blanks, which keeps the
    // columns in line with "%2u ".
    if (partition->status == STATUS_EXT_IN_EXT || partition->order == PART_ORDER_NONE)
        line_add(&pos, "   ");
    else
        line_add(&pos, "%2u ", partition->order);
    if (partition->order == PART_ORDER_NONE && partition->status == STATUS_DELETED)
        line_add(&pos, " ");
    else
        line_add(&pos, "%c", status_letter(partition));
    // Prefers the format's name for the type, then its raw code in hex, then "Unknown". Each
    // branch has the same width, so the following columns stay aligned.
    const char *type = arch->type_name != nullptr ? arch->type_name(partition) : nullptr;
    if (type != nullptr)
        line_add(&pos, " %-20s ", type);
    else if (arch->get_type_code != nullptr)
        line_add(&pos, " Sys=%02X               ", arch->get_type_code(partition));
    else
        line_add(&pos, " Unknown              ");
    const uint64_t first = partition->part_offset;
    const uint64_t last = partition->part_offset + partition->part_size - 1;
    // Unit 1 prints first and last sector numbers; any other unit prints both ends as
    // cylinder/head/sector.
    if (disk->unit == 1) {
        line_add(&pos, " %10" PRIu64 " %10" PRIu64 " ", first / disk->sector_size, last / disk->sector_size);
    } else {
        chs_t s, e;
        offset_to_chs(disk, first, &s);
        offset_to_chs(disk, last, &e);
        line_add(&pos, "%5u %3u %2u %5u %3u %2u ", s.cylinder, s.head, s.sector, e.cylinder, e.head, e.sector);
    }
    line_add(&pos, "%10" PRIu64, partition->part_size / disk->sector_size);
    if (partition->part_label[0] != '\0')
        line_add(&pos, " [%s]", partition->part_label);
    if (partition->fs_label[0] != '\0')
        line_add(&pos, " [%s]", partition->fs_label);
    return g_line;
}

void log_partition_line(const disk_dev_t *disk, const part_rec_t *partition)
{
    const char *line = format_partition_line(disk, partition);
    log_message(LOG_LEVEL_INFO, "%s", line);
    printf("%s", line);
    // The info text and a readable size go on an indented second line, only when there is info.
    if (partition->info[0] != '\0') {
        char size[100];
        size_to_text(size, partition->part_size);
        log_message(LOG_LEVEL_INFO, "\n     %s, %s", partition->info, size);
        printf("\n     %s, %s", partition->info, size);
    }
    log_message(LOG_LEVEL_INFO, "\n");
    printf("\n");
}

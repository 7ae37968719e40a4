/*
 * Parses pieces of a command string to edit partitions by hand: it sets a type code, reads a
 * bounded number, or builds and inserts a new partition. add_partition reads letter-prefixed
 * coordinate tokens in its format's units, turns them into sector numbers with the disk's geometry
 * and then into byte offsets, and drops the record when the range is empty, overflows or has no
 * type. A kept record goes through insert_partition_sorted and gets a status the format's
 * structure test accepts. Every parser leaves the cursor at the comma or end that follows what it
 * consumed.
 */
#include "file_recovery/tables/part_console.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/partition/part_line.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"
#include "file_recovery/tables/table_i386.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define PROMPT_TEXT_SIZE 200

static const char *skip_commas(const char *p)
{
    while (*p == ',')
        p++;
    return p;
}

// Stops at the comma without passing it, so the next parser's skip_commas consumes it.
static const char *next_comma_or_end(const char *p)
{
    const char *comma = strchr(p, ',');
    return comma != nullptr ? comma : p + strlen(p);
}

// The number is read as hexadecimal, so "T,83" gives 0x83. strtoull stops at the first non-hex
// character, and text with no digits gives 0.
void change_part_type_cmd(disk_dev_t *disk, part_rec_t *partition, const char **cursor)
{
    if (cursor == nullptr || *cursor == nullptr || partition->arch == nullptr)
        return;
    const char *p = skip_commas(*cursor);
    char *end;
    // On overflow strtoull gives its maximum, which the clamp below turns into UINT32_MAX.
    const unsigned long long value = strtoull(p, &end, 16);
    *cursor = next_comma_or_end(end);
    // An EFI GPT partition has no type code of its own: the number is its file-system
    // type, as the None format stores it. The format record itself stays as it is.
    const part_table_t *arch = partition->arch == &arch_gpt ? &arch_none : partition->arch;
    if (arch->set_type_code == nullptr)
        return;
    arch->set_type_code(partition, value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value));
    log_message(LOG_LEVEL_INFO, "Change partition type:\n");
    log_partition_line(disk, partition);
}

// A token that does not start with a digit is skipped silently and the default returned without
// logging. With minimum equal to maximum, for example 0 and 0, every value is accepted.
uint64_t parse_ranged_number(const char **cursor, uint64_t def, uint64_t minimum, uint64_t maximum, const char *prompt,
                             ...)
{
    if (cursor == nullptr || *cursor == nullptr)
        return def;
    const char *p = skip_commas(*cursor);
    if (!isdigit(static_cast<unsigned char>(*p))) {
        *cursor = next_comma_or_end(p);
        return def;
    }
    // errno is cleared so that an ERANGE left by an earlier call is not taken as overflow of this
    // one.
    errno = 0;
    char *end;
    const unsigned long long value = strtoull(p, &end, 10);
    const bool overflow = errno == ERANGE;
    *cursor = next_comma_or_end(end);
    if (!overflow && (minimum == maximum || (value >= minimum && value <= maximum)))
        return value;
    // Prompt text longer than 199 characters is cut off by vsnprintf.
    char text[PROMPT_TEXT_SIZE];
    va_list ap;
    va_start(ap, prompt);
    vsnprintf(text, sizeof(text), prompt, ap);
    va_end(ap);
    log_message(LOG_LEVEL_ERROR, "%s", text);
    log_message(LOG_LEVEL_ERROR, "(%llu-%llu) :", static_cast<unsigned long long>(minimum),
                static_cast<unsigned long long>(maximum));
    log_message(LOG_LEVEL_ERROR, "Invalid value\n");
    return def;
}

namespace {

enum add_units_t {
    UNITS_CHS,       // cylinder, head and sector (from 1)
    UNITS_CYLINDERS, // whole cylinders
    UNITS_SECTORS,   // absolute sector numbers
};

// All counts are in sectors except sector_size, which is in bytes.
struct add_geometry_t {
    uint64_t sector_size;
    uint64_t heads;
    uint64_t sectors;
    uint64_t cylinders;
    uint64_t disk_sectors;
};

// The disk's geometry with every divisor and bound at least 1.
add_geometry_t add_geometry(const disk_dev_t *disk)
{
    add_geometry_t g;
    g.sector_size = disk->sector_size != 0 ? disk->sector_size : 512;
    g.heads = disk->heads_per_cylinder != 0 ? disk->heads_per_cylinder : 1;
    g.sectors = disk->sectors_per_head != 0 ? disk->sectors_per_head : 1;
    g.disk_sectors = disk->disk_size / g.sector_size;
    if (g.disk_sectors == 0)
        g.disk_sectors = 1;
    g.cylinders = disk->cylinders != 0 ? disk->cylinders : g.disk_sectors / (g.heads * g.sectors);
    if (g.cylinders == 0)
        g.cylinders = 1;
    return g;
}

// cylinder * heads * sectors + head * sectors + sector, or false past 64 bits.
bool lba_of(const add_geometry_t &g, uint64_t cylinder, uint64_t head, uint64_t sector, uint64_t *lba)
{
    uint64_t track, in_track;
    return !__builtin_mul_overflow(cylinder, g.heads, &track) && !__builtin_add_overflow(track, head, &track) &&
           !__builtin_mul_overflow(track, g.sectors, &in_track) && !__builtin_add_overflow(in_track, sector, lba);
}

// An EFI GPT partition's type is read from upart_type, the same field change_part_type_cmd writes
// through the None setter. A format without a getter yields 0, and that makes add_partition drop
// the record.
uint32_t type_code_for_add(const part_rec_t *partition)
{
    if (partition->arch == &arch_gpt)
        return partition->upart_type;
    return partition->arch->get_type_code != nullptr ? partition->arch->get_type_code(partition) : 0;
}

// Tries Logical (only when i386_may_be_logical allows it), then Primary bootable, then Primary.
// The status is set on the record already in the list, so test_structure_i386 judges the list with
// it, and the first accepted status stays. If none is accepted the record is Deleted.
void choose_status_i386(part_node_t *list, part_rec_t *partition, const disk_dev_t *disk)
{
    const uint32_t tries[] = {STATUS_LOG, STATUS_PRIM_BOOT, STATUS_PRIM};
    for (uint32_t status : tries) {
        if (status == STATUS_LOG && !i386_may_be_logical(disk, partition))
            continue;
        partition->status = status;
        if (test_structure_i386(list) == 0)
            return;
    }
    partition->status = STATUS_DELETED;
}

part_node_t *add_partition(part_node_t *list, disk_dev_t *disk, const char **cursor, const part_table_t *arch,
                           add_units_t units)
{
    const add_geometry_t g = add_geometry(disk);
    part_rec_t *p = new_partition(arch);
    if (arch == &arch_humax)
        p->part_type_humax = 1; // the format's one type
    // The defaults span the whole disk: CHS sectors run 1 to sectors per track, and absolute
    // sectors run 0 to the last sector.
    uint64_t start_c = 0, start_h = 0, start_s = units == UNITS_CHS ? 1 : 0;
    uint64_t end_c = g.cylinders - 1, end_h = g.heads - 1, end_s = units == UNITS_CHS ? g.sectors : g.disk_sectors - 1;
    const uint64_t sector_min = units == UNITS_CHS ? 1 : 0;
    const uint64_t sector_max = units == UNITS_CHS ? g.sectors : g.disk_sectors - 1;
    const char *c = cursor != nullptr && *cursor != nullptr ? *cursor : "";
    for (;;) {
        c = skip_commas(c);
        // A token is one character followed by a comma; anything else, including the end of the
        // text, ends the coordinates.
        if (c[0] == '\0' || c[1] != ',')
            break;
        const char token = c[0];
        // Each unit kind takes only its own letters: for example an 'h' given in sector units ends
        // the loop just like an unknown token.
        const bool cylinders = units != UNITS_SECTORS, heads = units == UNITS_CHS, sectors = units != UNITS_CYLINDERS;
        c += 2;
        if (token == 'c' && cylinders)
            start_c = parse_ranged_number(&c, start_c, 0, g.cylinders - 1, "Enter the starting cylinder ");
        else if (token == 'C' && cylinders)
            end_c = parse_ranged_number(&c, end_c, 0, g.cylinders - 1, "Enter the ending cylinder ");
        else if (token == 'h' && heads)
            start_h = parse_ranged_number(&c, start_h, 0, g.heads - 1, "Enter the starting head ");
        else if (token == 'H' && heads)
            end_h = parse_ranged_number(&c, end_h, 0, g.heads - 1, "Enter the ending head ");
        else if (token == 's' && sectors)
            start_s = parse_ranged_number(&c, start_s, sector_min, sector_max, "Enter the starting sector ");
        else if (token == 'S' && sectors)
            end_s = parse_ranged_number(&c, end_s, sector_min, sector_max, "Enter the ending sector ");
        else if (token == 'T')
            change_part_type_cmd(disk, p, &c);
        else {
            // The unread token is put back so that the cursor handed back points at it.
            c -= 2;
            break;
        }
    }
    if (cursor != nullptr && *cursor != nullptr)
        *cursor = c;
    uint64_t first = 0, last = 0;
    bool fits = true;
    if (units == UNITS_CHS) {
        // CHS sectors start at 1, hence the minus one. With 255 heads and 63 sectors, cylinder 0,
        // head 1, sector 1 becomes sector 63.
        fits = lba_of(g, start_c, start_h, start_s - 1, &first) && lba_of(g, end_c, end_h, end_s - 1, &last);
    } else if (units == UNITS_CYLINDERS) {
        // The end is the first sector of the cylinder after end_c, less one; the end_c <
        // UINT64_MAX test guards the + 1. With 16,065 sectors per cylinder, end_c 0 gives last
        // 16,064.
        fits = end_c < UINT64_MAX && lba_of(g, start_c, 0, 0, &first) && lba_of(g, end_c + 1, 0, 0, &last);
        if (fits)
            last--; // the sector before the next cylinder
    } else {
        first = start_s;
        last = end_s;
    }
    uint64_t offset, size;
    // last <= first rejects reversed ranges and one-sector ranges alike. The byte offset and size
    // are computed with overflow checks, and the record is not yet in any list when it is freed.
    if (!fits || last <= first || __builtin_mul_overflow(first, g.sector_size, &offset) ||
        __builtin_mul_overflow(last - first + 1, g.sector_size, &size) || type_code_for_add(p) == 0) {
        free(p);
        return list;
    }
    p->part_offset = offset;
    p->part_size = size;
    // The structure is tested before insertion, so an Intel list that is already invalid gives the
    // new partition Deleted instead of trying statuses.
    const bool already_invalid = arch->test_structure != nullptr && arch->test_structure(list) != 0;
    int merged = 0;
    list = insert_partition_sorted(list, p, 0, &merged);
    // When insert_partition_sorted reports a merge, the new record is not kept in the list and is
    // freed.
    if (merged) {
        free(p);
        return list;
    }
    if (arch == &arch_i386) {
        if (already_invalid)
            p->status = STATUS_DELETED;
        else
            choose_status_i386(list, p, disk);
        return list;
    }
    // The other formats try only Primary and fall back to Deleted when the structure test rejects
    // the list.
    p->status = STATUS_PRIM;
    if (arch->test_structure != nullptr && arch->test_structure(list) != 0)
        p->status = STATUS_DELETED;
    return list;
}

} // namespace

// Each wrapper fixes the format and the units its coordinates are read in.
part_node_t *add_partition_i386(part_node_t *list, disk_dev_t *disk, const char **cursor)
{
    return add_partition(list, disk, cursor, &arch_i386, UNITS_CHS);
}

part_node_t *add_partition_gpt(part_node_t *list, disk_dev_t *disk, const char **cursor)
{
    return add_partition(list, disk, cursor, &arch_gpt, UNITS_SECTORS);
}

part_node_t *add_partition_mac(part_node_t *list, disk_dev_t *disk, const char **cursor)
{
    return add_partition(list, disk, cursor, &arch_mac, UNITS_SECTORS);
}

part_node_t *add_partition_sun(part_node_t *list, disk_dev_t *disk, const char **cursor)
{
    return add_partition(list, disk, cursor, &arch_sun, UNITS_CYLINDERS);
}

part_node_t *add_partition_humax(part_node_t *list, disk_dev_t *disk, const char **cursor)
{
    return add_partition(list, disk, cursor, &arch_humax, UNITS_CYLINDERS);
}

part_node_t *add_partition_xbox(part_node_t *list, disk_dev_t *disk, const char **cursor)
{
    return add_partition(list, disk, cursor, &arch_xbox, UNITS_SECTORS);
}

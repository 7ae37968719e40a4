// The texts of an MD member: its array's name and what the member is in it.
#include "file_recovery/disk/log.h"
#include "file_recovery/fs/md/md.h"
#include "file_recovery/fs/md/md_internal.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Appends to info, never past its 127 characters.
static void info_add(part_rec_t *partition, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void info_add(part_rec_t *partition, const char *format, ...)
{
    // An info already at its last character gets nothing; otherwise vsnprintf cuts the addition to
    // what fits.
    const size_t len = strlen(partition->info);
    if (len + 1 >= sizeof(partition->info))
        return;
    va_list ap;
    va_start(ap, format);
    vsnprintf(partition->info + len, sizeof(partition->info) - len, format, ap);
    va_end(ap);
}

static void set_md090_info(const md_sb_t &md, part_rec_t *partition)
{
    snprintf(partition->fs_label, sizeof(partition->fs_label), "md%u", md.u32(MD_SB_MD_MINOR));
    snprintf(partition->info, sizeof(partition->info), "md %u.%u.%u %s Raid %u: devices", md.u32(MD_SB_MAJOR),
             md.u32(MD_SB_MINOR), md.u32(MD_SB_PATCH), md.big_endian ? "B.Endian" : "L.Endian", md.u32(MD_SB_LEVEL));
    // This is the member's own descriptor; a listed descriptor with the same major and minor gets
    // a '*' after it.
    const uint32_t this_major = md.u32(MD_SB_THIS_DISK + 4);
    const uint32_t this_minor = md.u32(MD_SB_THIS_DISK + 8);
    // Descriptors stop once info reaches 102 characters, and a slot whose major or minor is 0 is
    // skipped.
    for (uint32_t i = 0; i < MD_SB_DISK_COUNT && strlen(partition->info) < 102; i++) {
        const uint32_t d = MD_SB_DISKS + i * MD_SB_DISK_SIZE;
        const uint32_t major = md.u32(d + 4), minor = md.u32(d + 8);
        if (major == 0 || minor == 0)
            continue;
        info_add(partition, " %u(%u,%u)", md.u32(d), major, minor);
        if (major == this_major && minor == this_minor)
            info_add(partition, "*");
    }
}

static void set_md1_info(const md_sb_t &md, part_rec_t *partition)
{
    copy_fixed_text(partition->fs_label, sizeof(partition->fs_label), md.sb + MD1_SB_SET_NAME, 32);
    snprintf(partition->info, sizeof(partition->info), "md %u.x %s Raid %u - Array Slot : %" PRIu32,
             md.u32(MD_SB_MAJOR), md.big_endian ? "B.Endian" : "L.Endian", md.u32(MD1_SB_LEVEL),
             md.u32(MD1_SB_DEV_NUMBER));
    const uint32_t max_dev = md.u32(MD1_SB_MAX_DEV);
    // Above 384 slots no role list is shown; 384 roles of 2 bytes from offset 256 end at byte
    // 1024, inside the 4 KiB buffer.
    if (max_dev > MD1_MAX_DEV_SHOWN)
        return;
    uint32_t count = max_dev;
    // Trailing 0xFFFF slots are dropped: roles 0, 1, 0xFFFF, 0xFFFF with max_dev 4 leave count 2
    // and give " (0, 1)".
    while (count > 0 && md.u16(MD1_SB_DEV_ROLES + 2 * (count - 1)) == 0xFFFF)
        count--;
    info_add(partition, " (");
    // Roles stop being added past 118 characters, leaving room for the closing bracket.
    for (uint32_t i = 0; i < count && strlen(partition->info) <= 118; i++) {
        const uint16_t role = md.u16(MD1_SB_DEV_ROLES + 2 * i);
        // 0xFFFF shows as empty and 0xFFFE as failed; any other value shows as its number.
        if (role == 0xFFFF)
            info_add(partition, "%sempty", i > 0 ? ", " : "");
        else if (role == 0xFFFE)
            info_add(partition, "%sfailed", i > 0 ? ", " : "");
        else
            info_add(partition, "%s%u", i > 0 ? ", " : "", role);
    }
    info_add(partition, ")");
}

void set_MD_info(const uint8_t *sb, part_rec_t *partition, int verbose)
{
    md_sb_t md;
    // With no magic in either order, fs_label and info are left untouched.
    if (!md_sb_open(sb, &md))
        return;
    // Major 0 is read with the 0.90 layout, and any other major with the 1.x one.
    if (md.u32(MD_SB_MAJOR) == 0)
        set_md090_info(md, partition);
    else
        set_md1_info(md, partition);
    if (verbose > 0)
        log_message(LOG_LEVEL_INFO, "%s %s\n", partition->fs_label, partition->info);
}

/*
 * Writes two logs in the working directory and reads one of them back. save_header appends a
 * 512-byte text head and then the partition's first 128 KiB to header.log. partition_save appends
 * a "#time description" line and one text line per partition to backup.log. partition_load parses
 * the whole of backup.log into backup_disk_t entries, each holding a sorted, merged list of
 * records built in the disk's current table format. free_backup_list releases what partition_load
 * built.
 */
#include "file_recovery/partition/part_logs.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/partition/part_line.h"
#include "file_recovery/partition/part_list.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

// Fixed size of the text head. The buffer comes zeroed, so the bytes after the text are zeros.
#define HEADER_LOG_HEAD 512u
// 256 sectors of 512 bytes: the first 128 KiB of the partition.
#define HEADER_LOG_BODY (256u * 512u)
// Leaves room for the terminator in description[128].
#define BACKUP_DESCRIPTION_MAX 127u

// The disk's description callback when it has one, else its stored long text.
static const char *disk_description(disk_dev_t *disk)
{
    return disk->description != nullptr ? disk->description(disk) : disk->long_description_text;
}

static uint32_t type_code_of(const part_rec_t *partition)
{
    // 0 when the record has no format or the format has no code getter.
    return partition->arch != nullptr && partition->arch->get_type_code != nullptr
               ? partition->arch->get_type_code(partition)
               : 0;
}

int save_header(disk_dev_t *disk, const part_rec_t *partition, int verbose)
{
    if (verbose >= 2)
        log_message(LOG_LEVEL_TRACE, "save_header\n");
    FILE *f = fopen("header.log", "ab");
    if (f == nullptr) {
        log_message(LOG_LEVEL_FATAL, "Can't create header.log file: %s\n", strerror(errno));
        return -1;
    }
    auto *buffer = static_cast<uint8_t *>(zalloc_or_die(HEADER_LOG_BODY));
    chs_t start, end;
    offset_to_chs(disk, partition->part_offset, &start);
    // Inclusive last byte, taken as the start when the size is 0.
    offset_to_chs(disk, partition->part_offset + (partition->part_size > 0 ? partition->part_size - 1 : 0), &end);
    const uint64_t sectors = disk->sector_size != 0 ? partition->part_size / disk->sector_size : 0;
    // The head is written before the body reuses the same buffer, so the order of these steps
    // matters.
    snprintf(reinterpret_cast<char *>(buffer), HEADER_LOG_HEAD,
             "%s\n%2u %c Sys=%02X %5u %3u %2u %5u %3u %2u %10" PRIu64 "\n", disk_description(disk), partition->order,
             status_letter(partition), type_code_of(partition), start.cylinder, start.head, start.sector, end.cylinder,
             end.head, end.sector, sectors);
    int res = fwrite(buffer, HEADER_LOG_HEAD, 1, f) == 1 ? 0 : -1;
    // What the partition does not give stays zero and makes the result a failure.
    if (disk_read_or_zeros(disk, buffer, HEADER_LOG_BODY, partition->part_offset) != HEADER_LOG_BODY)
        res = -1;
    if (fwrite(buffer, 512, HEADER_LOG_BODY / 512, f) != HEADER_LOG_BODY / 512)
        res = -1;
    if (fclose(f) != 0)
        res = -1;
    free(buffer);
    return res;
}

// A blank would be swallowed by the space before %c in backup_partition's format, leaving the line
// short of its fifth field and ending the load. 'D' is also what status_from_letter gives any
// unknown letter.
static char backup_status_letter(const part_rec_t *partition)
{
    const char letter = status_letter(partition);
    return letter == ' ' ? 'D' : letter;
}

int partition_save(disk_dev_t *disk, const part_node_t *list, int verbose)
{
    if (verbose > 0)
        log_message(LOG_LEVEL_TRACE, "partition_save\n");
    FILE *f = fopen("backup.log", "a");
    if (f == nullptr) {
        log_message(LOG_LEVEL_FATAL, "Can't create backup.log file: %s\n", strerror(errno));
        return -1;
    }
    // A disk record with sector size 0 still divides by 512 instead of by zero.
    const uint32_t ss = disk->sector_size != 0 ? disk->sector_size : 512;
    fprintf(f, "#%u %s\n", static_cast<uint32_t>(time(nullptr)), disk_description(disk));
    // Start and size at their full width: the text is the same as 32-bit numbers give
    // below 2^32 sectors, and a larger disk's partitions come back whole.
    for (const part_node_t *n = list; n != nullptr; n = n->next) {
        const part_rec_t *p = n->part;
        // Orders of 100 or more are written as 0 because the reader's %2u takes at most two
        // digits.
        fprintf(f, "%2d : start=%9" PRIu64 ", size=%9" PRIu64 ", Id=%02X, %c\n", p->order < 100 ? p->order : 0,
                p->part_offset / ss, p->part_size / ss, type_code_of(p), backup_status_letter(p));
    }
    // Write errors held in the stream's buffer count too, as fclose's own result is checked
    // alongside.
    const bool written = ferror(f) == 0;
    if (fclose(f) != 0 || !written)
        return -1;
    return 0;
}

// The whole file: the newest backups are appended last.
static bool read_whole(FILE *f, std::string &text)
{
    char chunk[8192];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), f)) > 0)
        text.append(chunk, got);
    return ferror(f) == 0;
}

static uint32_t status_from_letter(char letter)
{
    switch (letter) {
    case '*':
        return STATUS_PRIM_BOOT;
    case 'L':
        return STATUS_LOG;
    case 'P':
        return STATUS_PRIM;
    default:
        return STATUS_DELETED;
    }
}

static backup_disk_t *new_backup(const char *line)
{
    auto *b = static_cast<backup_disk_t *>(zalloc_or_die(sizeof(backup_disk_t)));
    char *end;
    // line + 1 skips the '#'; end is left at the separator before the description.
    b->my_time = strtoull(line + 1, &end, 10);
    // Skips one separator character when there is one, so a line of only "#time" gives an empty
    // description.
    const char *text = *end != '\0' ? end + 1 : end;
    size_t len = strlen(text);
    if (len > BACKUP_DESCRIPTION_MAX)
        len = BACKUP_DESCRIPTION_MAX;
    memcpy(b->description, text, len);
    b->description[len] = '\0';
    return b;
}

// One partition line into a record of the disk's format; null when malformed.
static part_rec_t *backup_partition(disk_dev_t *disk, const char *line)
{
    unsigned order, type;
    unsigned long long start, size;
    char letter;
    // %2u matches the order width partition_save writes. Fewer than five fields marks the line
    // malformed.
    if (sscanf(line, "%2u : start=%20llu, size=%20llu, Id=%02X, %c", &order, &start, &size, &type, &letter) < 5)
        return nullptr;
    uint64_t offset, bytes;
    // A start or size that would overflow 64 bits in bytes rejects the line instead of wrapping to
    // a small offset.
    if (__builtin_mul_overflow(static_cast<uint64_t>(start), static_cast<uint64_t>(disk->sector_size), &offset) ||
        __builtin_mul_overflow(static_cast<uint64_t>(size), static_cast<uint64_t>(disk->sector_size), &bytes))
        return nullptr;
    part_rec_t *p = new_partition(disk->arch);
    p->part_offset = offset;
    p->part_size = bytes;
    p->order = order;
    // Without a setter the record keeps the "none" codes that new_partition gave it.
    if (disk->arch != nullptr && disk->arch->set_type_code != nullptr)
        disk->arch->set_type_code(p, type);
    p->status = status_from_letter(letter);
    return p;
}

void partition_load(disk_dev_t *disk, int verbose, list_head_t *list_head)
{
    list_init(list_head);
    if (verbose > 1)
        log_message(LOG_LEVEL_TRACE, "partition_load\n");
    FILE *f = fopen("backup.log", "r");
    if (f == nullptr) {
        log_message(LOG_LEVEL_ERROR, "Can't open backup.log file: %s\n", strerror(errno));
        return;
    }
    std::string text;
    const bool read = read_whole(f, text);
    fclose(f);
    if (!read)
        return;
    if (verbose > 1)
        log_message(LOG_LEVEL_INFO, "partition_load backup.log size=%zu\n", text.size());
    backup_disk_t *current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        // A last line without a newline is still read whole.
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos)
            eol = text.size();
        const std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (line[0] == '#') {
            current = new_backup(line.c_str());
            list_append(&current->list, list_head);
            if (verbose > 1)
                log_message(LOG_LEVEL_DEVICE, "new disk: %s\n", current->description);
            continue;
        }
        // Partition lines before any '#' line belong to no backup and are skipped.
        if (current == nullptr)
            continue;
        if (verbose > 1)
            log_message(LOG_LEVEL_DEVICE, "new partition\n");
        part_rec_t *p = backup_partition(disk, line.c_str());
        // Backups already appended stay in list_head for the caller.
        if (p == nullptr) {
            log_message(LOG_LEVEL_FATAL, "partition_load: sscanf failed\n");
            return;
        }
        // Unforced insertion: a duplicate line merges into the entry already there and its record
        // is freed.
        current->list_part = insert_partition_or_free(current->list_part, p);
    }
}

void free_backup_list(list_head_t *list_head)
{
    // The safe form is needed because each entry is freed while the walk goes on.
    list_for_each_safe(pos, next, list_head)
    {
        backup_disk_t *b = list_entry(pos, backup_disk_t, list);
        list_unlink(&b->list);
        free_partition_list(b->list_part);
        free(b);
    }
}

void log_chs(const disk_dev_t *disk, uint64_t sector)
{
    chs_t chs;
    // offset_to_chs takes a byte offset, so the sector number is scaled first.
    offset_to_chs(disk, sector * disk->sector_size, &chs);
    log_message(LOG_LEVEL_INFO, "%u/%u/%u", chs.cylinder, chs.head, chs.sector);
}

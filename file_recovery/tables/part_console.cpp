/*
 * Provides a console to inspect a disk's partitions and a walker for advanced command strings.
 * Both entry points read the table through the disk's current format, print every partition with a
 * sequence number, and free the list before they return. interface_advanced_console reads a choice
 * from standard input, points superblock reads at the backup copy when the record has one, and
 * logs that partition's files through list_partition_files. run_advanced_commands instead selects
 * partitions by their order field and returns a superblock label chosen by the Linux type code.
 */
#include "file_recovery/tables/part_console.h"

#include "file_recovery/disk/io_redir.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/fs/dir_ctx.h"
#include "file_recovery/fs/fs_opener.h"
#include "file_recovery/fs/ntfs/ntfs.h"
#include "file_recovery/partition/part_line.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/partition/part_predicates.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void print_partitions_numbered(disk_dev_t *disk, const part_node_t *list)
{
    // The sequence number counts list position from 1 and is separate from each partition's order
    // field.
    int seq = 1;
    for (const part_node_t *n = list; n != nullptr; n = n->next) {
        printf("seq:%d\t", seq++);
        log_partition_line(disk, n->part);
    }
}

// The partition's files in the log: the deleted files the master file table still
// describes for NTFS, the whole tree for the others. Its own context, so that nothing
// a scan keeps is touched.
static int list_partition_files(disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    // A zeroed local context and a local result list are used, and both are released here whatever
    // the outcome.
    dir_ctx_t ctx{};
    list_head_t files;
    list_init(&files);
    ctx.result_list = &files;
    ctx.verbose = verbose;
    ctx.recovery_mode = 3;
    const int res = open_dir_reader(disk, partition, &ctx);
    if (res == 0) {
        // For NTFS, deleted entries come from the master file table through the volume the opener
        // set up; other file systems are walked from the context's start inode.
        if (partition_is_ntfs(partition))
            ntfs_scan_deleted(get_ntfs_volume(partition, &ctx), &files, nullptr);
        else
            dir_partition(disk, partition, &ctx, ctx.start_inode);
        log_directory_listing(&ctx, &files);
    }
    // close runs whenever the opener set it, including when opening failed.
    if (ctx.close != nullptr)
        ctx.close(&ctx);
    free_entry_list(&files);
    return res;
}

// The number typed, or 0 (no partition's) at the end of the input.
static long read_choice(void)
{
    // Text that is not a number, or a number past the last partition, makes strtol's value match
    // no sequence number, so the first partition is used.
    char line[64];
    if (fgets(line, sizeof(line), stdin) == nullptr)
        return 0;
    return strtol(line, nullptr, 10);
}

void interface_advanced_console(disk_dev_t *disk, int verbose)
{
    log_message(LOG_LEVEL_INFO, "\nInterface Advanced\n");
    if (disk->arch == nullptr || disk->arch->read_part == nullptr)
        return;
    part_node_t *list = disk->arch->read_part(disk, verbose, 0);
    if (list == nullptr)
        return;
    print_partitions_numbered(disk, list);
    printf("输入seq选择分区（按回车确认）:");
    fflush(stdout);
    const long choice = read_choice();
    // The list is known not to be null here, so its first partition is the default choice.
    part_rec_t *chosen = list->part;
    long seq = 1;
    for (part_node_t *n = list; n != nullptr; n = n->next, seq++)
        if (seq == choice)
            chosen = n->part;
    // The listing reads the superblock's backup copy in place of the primary one; the
    // redirection goes again whatever the listing did.
    const bool redirect = chosen->sb_offset != 0 && chosen->sb_size != 0;
    const uint64_t primary = chosen->part_offset + chosen->sb_primary_offset;
    if (redirect)
        io_redir_add_redir(disk, chosen->sb_size, primary, chosen->part_offset + chosen->sb_offset);
    list_partition_files(disk, chosen, verbose);
    if (redirect)
        io_redir_del_redir(disk, primary);
    free_partition_list(list);
}

// The command words are skipped without any effect; only numbers select partitions.
static bool is_command_word(const char *token, size_t len)
{
    static const char *const words[] = {"type", "addpart", "boot", "copy", "list", "undelete", "superblock"};
    for (const char *w : words)
        if (strlen(w) == len && strncmp(token, w, len) == 0)
            return true;
    return false;
}

// A number is matched against each partition's order field, not its printed sequence number. A
// non-digit token that is not a command word, or a number that matches no partition, stops the
// walk and leaves the cursor on that token. The label depends only on the partition last selected:
// the ext label for a Linux type code of 0x83, and the HFS label for any other code.
const char *run_advanced_commands(disk_dev_t *disk, int verbose, const char **cursor)
{
    log_message(LOG_LEVEL_INFO, "\nInterface Advanced\n");
    if (disk->arch == nullptr || disk->arch->read_part == nullptr)
        return nullptr;
    part_node_t *list = disk->arch->read_part(disk, verbose, 0);
    print_partitions_numbered(disk, list);
    const char *label = nullptr;
    const char *c = cursor != nullptr && *cursor != nullptr ? *cursor : "";
    for (;;) {
        while (*c == ',')
            c++;
        const size_t len = strcspn(c, ",");
        if (len == 0)
            break;
        if (is_command_word(c, len)) {
            c += len;
            continue;
        }
        if (!isdigit(static_cast<unsigned char>(*c)))
            break;
        char *end;
        // The cursor advances over the whole token, so trailing characters after the digits are
        // ignored; "2x" selects order 2.
        const unsigned long order = strtoul(c, &end, 10);
        const part_rec_t *selected = nullptr;
        // When several partitions share an order, the last one in the list is selected.
        for (const part_node_t *n = list; n != nullptr; n = n->next)
            if (n->part->order == order)
                selected = n->part;
        if (selected == nullptr)
            break;
        label = is_linux_type_code(selected) ? "Locate ext2/ext3/ext4 backup superblock"
                                             : "Locate HFS/HFS+ backup volume header";
        c += len;
    }
    if (cursor != nullptr && *cursor != nullptr)
        *cursor = c;
    free_partition_list(list);
    return label;
}

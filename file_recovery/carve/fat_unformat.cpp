#include "file_recovery/carve/fat_unformat.h"

#include "file_recovery/carve/cluster_copies.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/fs/dir_ctx.h"
#include "file_recovery/fs/fat/fat.h"
#include "file_recovery/fs/safe_path.h"
#include "file_recovery/fs/unfinished_output.h"
#include "platform/path.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#define UNFORMAT_READ_SIZE (4u * 1024 * 1024)
// Times the walk may copy one cluster's data: a file and one stale copy of a folder that
// names its clusters again. Old folders that name a cluster more often are crafted or
// make no sense, and the output stays within this many times the data area.
#define UNFORMAT_CLUSTER_COPIES_MAX 2u

// The "." entry's first cluster of a directory cluster at p, or 0 when p holds none.
static uint32_t directory_cluster_at(const uint8_t *p)
{
    if (p[0] != '.' || !is_fat_directory(p))
        return 0;
    return static_cast<uint32_t>(p[20] | p[21] << 8) << 16 | static_cast<uint32_t>(p[26] | p[27] << 8);
}

// Keeps a sample when p starts a directory cluster; clusters below 2 name no place.
static void take_sample(const uint8_t *p, uint64_t sector, fat_sample_t *samples, uint32_t *count)
{
    const uint32_t cluster = directory_cluster_at(p);
    if (cluster < 2)
        return;
    log_message(LOG_LEVEL_INFO, "sector %llu, cluster %u\n", static_cast<unsigned long long>(sector), cluster);
    samples[*count].sector = sector;
    samples[*count].cluster = cluster;
    (*count)++;
    flush_log();
}

int fat_cluster_size_scan(disk_dev_t *disk, const part_rec_t *partition, int verbose,
                          uint32_t *sectors_per_cluster, uint64_t *cluster2_sector, list_head_t *list,
                          const scan_params_t *params)
{
    if (list_is_empty(list))
        return 0;
    auto *buffer = static_cast<uint8_t *>(zalloc_or_die(UNFORMAT_READ_SIZE));
    fat_sample_t samples[FAT_UNFORMAT_SAMPLES];
    uint32_t count = 0;
    alloc_data_t *current = search_space_first(list);
    uint64_t offset = current->start;
    if (verbose > 0)
        search_space_summary(list, current, disk->sector_size, 0, verbose);
    uint64_t buffer_start = offset;
    disk_read_or_zeros(disk, buffer, UNFORMAT_READ_SIZE, offset);
    bool stopped = false;
    while (&current->link != list && count < FAT_UNFORMAT_SAMPLES) {
        if (offset < buffer_start || offset + 1024 > buffer_start + UNFORMAT_READ_SIZE) {
            if (params != nullptr && run_control_wait(params) < 0) {
                stopped = true;
                break;
            }
            if (verbose > 1)
                log_message(LOG_LEVEL_DEVICE, "Reading sector %10llu/%llu\n",
                            static_cast<unsigned long long>((offset - partition->part_offset) / disk->sector_size),
                            static_cast<unsigned long long>((partition->part_size - 1) / disk->sector_size));
            buffer_start = offset;
            disk_read_or_zeros(disk, buffer, UNFORMAT_READ_SIZE, offset);
        }
        take_sample(buffer + (offset - buffer_start), offset / disk->sector_size, samples, &count);
        search_space_next_block(list, &current, &offset, 512);
    }
    free(buffer);
    if (stopped)
        return 0;
    return find_sectors_per_cluster_aux(samples, count, sectors_per_cluster, cluster2_sector, verbose,
                                        partition->part_size / disk->sector_size, 0);
}

int find_sectors_per_cluster(disk_dev_t *disk, const part_rec_t *partition, int verbose,
                             uint32_t *sectors_per_cluster, uint64_t *cluster2_sector, uint32_t fat_type,
                             const scan_params_t *params)
{
    const uint32_t ss = disk->sector_size;
    if (partition->part_size < 32ull * ss)
        return 0;
    // Past where the FATs of a volume this size would end.
    const uint64_t n = (partition->part_size - 32ull * ss) / ss;
    const uint64_t x = 3 * (n / 128) / 2 / ss * ss;
    if (verbose > 0)
        log_message(LOG_LEVEL_DEVICE, "find_sectors_per_cluster skip_sectors=%llu (skip_offset=%llu)\n",
                    static_cast<unsigned long long>(2 * x / ss), static_cast<unsigned long long>(2 * x));
    auto *sector = static_cast<uint8_t *>(zalloc_or_die(ss < 1024 ? 1024 : ss));
    fat_sample_t samples[FAT_UNFORMAT_SAMPLES];
    uint32_t count = 0;
    bool stopped = false;
    for (uint64_t at = 2 * x; at + ss <= partition->part_size && count < FAT_UNFORMAT_SAMPLES; at += ss) {
        if (params != nullptr && (at / ss) % 8192 == 0 && run_control_wait(params) < 0) {
            stopped = true;
            break;
        }
        disk_read_or_zeros(disk, sector, ss, partition->part_offset + at);
        take_sample(sector, at / ss, samples, &count);
    }
    free(sector);
    if (stopped)
        return 0;
    return find_sectors_per_cluster_aux(samples, count, sectors_per_cluster, cluster2_sector, verbose,
                                        partition->part_size / ss, fat_type);
}

uint32_t fat_type_from_clusters(uint64_t clusters)
{
    if (clusters < 4085)
        return UP_FAT12;
    if (clusters > 65524)
        return UP_FAT32;
    return UP_FAT16;
}

int find_sectors_per_cluster_aux(const fat_sample_t *samples, uint32_t count, uint32_t *sectors_per_cluster,
                                 uint64_t *cluster2_sector, int verbose, uint64_t partition_sectors,
                                 uint32_t fat_type)
{
    struct candidate_t {
        uint32_t spc;
        uint64_t offset;
        uint32_t votes;
        uint32_t sample;
    };
    if (count < 2)
        return 0;
    log_message(LOG_LEVEL_INFO, "find_sectors_per_cluster_aux\n");
    candidate_t candidates[FAT_UNFORMAT_SAMPLES * FAT_UNFORMAT_SAMPLES];
    uint32_t ncand = 0;
    for (uint32_t i = 0; i < count; i++) {
        for (uint32_t k = i + 1; k < count; k++) {
            if (samples[k].cluster <= samples[i].cluster || samples[k].sector <= samples[i].sector)
                continue;
            const uint64_t spc =
                (samples[k].sector - samples[i].sector) / (samples[k].cluster - samples[i].cluster);
            if (spc == 0 || spc > 128 || (spc & (spc - 1)) != 0)
                continue;
            const uint64_t before = static_cast<uint64_t>(samples[i].cluster - 2) * spc;
            if (before >= samples[i].sector)
                continue;
            const uint64_t offset = samples[i].sector - before;
            candidate_t *same = nullptr;
            for (uint32_t c = 0; c < ncand; c++)
                if (candidates[c].spc == spc && candidates[c].offset == offset)
                    same = &candidates[c];
            if (same != nullptr) {
                if (same->sample == i)
                    same->votes++;
            } else if (ncand < sizeof(candidates) / sizeof(candidates[0])) {
                // More samples than the sampling takes give more pairs than there is
                // room for: the candidates past the room are not counted.
                candidates[ncand++] = {static_cast<uint32_t>(spc), offset, 1, i};
            }
        }
    }
    const candidate_t *winner = nullptr;
    for (uint32_t c = 0; c < ncand; c++) {
        const candidate_t &cand = candidates[c];
        const uint64_t clusters = partition_sectors > cand.offset ? (partition_sectors - cand.offset) / cand.spc : 0;
        const uint32_t type = fat_type_from_clusters(clusters);
        if (verbose > 0) {
            log_message(LOG_LEVEL_DEVICE, "sectors_per_cluster=%u offset=%llu nbr=%u ", cand.spc,
                        static_cast<unsigned long long>(cand.offset), cand.votes);
            log_message(LOG_LEVEL_INFO, "FAT : %s\n", type == UP_FAT12 ? "12" : type == UP_FAT16 ? "16" : "32");
        }
        if ((fat_type == 0 || type == fat_type) && (winner == nullptr || cand.votes > winner->votes))
            winner = &cand;
    }
    if (winner == nullptr)
        return 0;
    log_message(LOG_LEVEL_INFO, "Selected: sectors_per_cluster=%u, cluster 2 at sector %llu, nbr=%u\n", winner->spc,
                static_cast<unsigned long long>(winner->offset), winner->votes);
    *sectors_per_cluster = winner->spc;
    *cluster2_sector = winner->offset;
    return 1;
}

int fat_unformat(scan_params_t *params, const scan_options_t *options, list_head_t *list)
{
    disk_dev_t *disk = params->disk;
    const part_rec_t *partition = params->partition;
    params->blocksize = 0;
    uint32_t spc = 0;
    uint64_t cluster2_sector = 0;
    if (fat_cluster_size_scan(disk, partition, options->verbose, &spc, &cluster2_sector, list, params) == 0) {
        log_message(LOG_LEVEL_INFO, "Can't find FAT cluster size\n");
        return 0;
    }
    const uint64_t cluster2_offset = cluster2_sector * disk->sector_size;
    if (cluster2_offset <= partition->part_offset) {
        log_message(LOG_LEVEL_INFO, "FAT filesystem was beginning before the actual partition.");
        return 0;
    }
    // Nothing of the old volume can lie there: no walk over what is not the partition.
    if (cluster2_offset >= partition->part_offset + partition->part_size) {
        log_message(LOG_LEVEL_INFO, "FAT filesystem cluster 2 lies past the partition end.\n");
        return 0;
    }
    search_space_remove(list, partition->part_offset, cluster2_offset - 1);
    params->blocksize = spc * disk->sector_size;
    search_space_align(params->blocksize, list, cluster2_offset);
    return fat_unformat_aux(params, options, cluster2_offset, list);
}

// What the walk copied: the files by first cluster and size (old folders that name the
// same file again write nothing more), and how often each cluster's data was copied.
struct unformat_copied_t {
    std::set<std::pair<uint64_t, uint64_t>> files;
    cluster_copies_t clusters;
};

// Copies the files one old directory cluster names; the walk stops at the first
// entry that can't belong to a sound directory. -1 when an output could not be
// written (the destination is full): the copy walk ends.
static int unformat_directory(scan_params_t *params, const list_head_t *entries, uint32_t dir_cluster,
                              uint64_t cluster2_offset, uint64_t cluster_count, list_head_t *list,
                              unformat_copied_t *copied)
{
    disk_dev_t *disk = params->disk;
    const part_rec_t *partition = params->partition;
    const uint64_t cs = params->blocksize;
    const uint64_t part_end = partition->part_offset + partition->part_size;
    uint32_t position = 0;
    for (const list_head_t *pos = entries->next; pos != entries; pos = pos->next, position++) {
        const file_entry_t *e = FILE_ENTRY(const_cast<list_head_t *>(pos));
        if (e->inode == 1 || e->inode > cluster_count + 1)
            return 0;
        const bool is_dir = (e->mode & 0xF000) == 0x4000;
        if (is_dir) {
            if (strcmp(e->name, "..") == 0) {
                if (position != 1)
                    return 0;
            } else if (strcmp(e->name, ".") == 0) {
                if (position != 0 || e->inode == 0)
                    return 0;
                dir_cluster = e->inode;
            } else if (e->inode == 0) {
                return 0;
            }
            continue;
        }
        // An empty file has no cluster and nothing to copy; it says nothing against
        // the entries after it.
        if (e->inode == 0 && e->size == 0)
            continue;
        const uint64_t start = cluster2_offset + static_cast<uint64_t>(e->inode - 2) * cs;
        const uint64_t span = (e->size + cs - 1) / cs * cs;
        if (e->inode == 0 || start + span > part_end)
            return 0;
        if (copied->files.count({e->inode, e->size}) != 0)
            continue;
        // Entries one byte apart in size are other files to the set above: the clusters
        // themselves bound what is written. Only this file is skipped: the entries after
        // it (a newer, longer version of another file, a file on clusters no other entry
        // names) are files of their own.
        if (cluster_copies_most(&copied->clusters, e->inode, span / cs) >= UNFORMAT_CLUSTER_COPIES_MAX) {
            log_message(LOG_LEVEL_INFO,
                        "fat_unformat_aux: %s names clusters copied %u times already, "
                        "it is skipped in folder %u\n",
                        e->name, UNFORMAT_CLUSTER_COPIES_MAX, dir_cluster);
            continue;
        }
        copied->files.emplace(e->inode, e->size);
        cluster_copies_add(&copied->clusters, e->inode, span / cs);
        const int copy = fat_copy_file(disk, partition, static_cast<uint32_t>(cs), cluster2_offset,
                                       params->output_folder, params->folder_number, dir_cluster, e, cluster_count);
        if (copy == FAT_COPY_WRITE_FAILED || copy == FAT_COPY_CREATE_FAILED)
            params->refused_count++;
        if (copy == FAT_COPY_WRITE_FAILED)
            return -1;
        if (copy == 0) {
            params->file_count++;
            if (span != 0)
                search_space_remove(list, start, start + span - 1);
        }
    }
    return 0;
}

int fat_unformat_aux(scan_params_t *params, const scan_options_t *options, uint64_t cluster2_offset,
                     list_head_t *list)
{
    disk_dev_t *disk = params->disk;
    const part_rec_t *partition = params->partition;
    const uint32_t cs = params->blocksize;
    const uint32_t ss = disk->sector_size;
    const uint64_t cluster_count = (partition->part_offset + partition->part_size - cluster2_offset) / cs;
    log_message(LOG_LEVEL_INFO, "fat_unformat_aux: no_of_cluster=%llu\n", static_cast<unsigned long long>(cluster_count));
    if (list_is_empty(list) || cs == 0 || cs > UNFORMAT_READ_SIZE)
        return 0;
    const uint32_t type = fat_type_from_clusters(cluster_count);
    uint32_t flags = 0;
    if (type == UP_FAT12)
        flags = LIST_FLAG_FAT12;
    else if (type == UP_FAT16)
        flags = LIST_FLAG_FAT16;
    auto *buffer = static_cast<uint8_t *>(zalloc_or_die(UNFORMAT_READ_SIZE));
    alloc_data_t *current = search_space_first(list);
    uint64_t offset = search_space_resume_point(params, &current, list);
    const uint64_t end = list_entry(list->prev, alloc_data_t, link)->end;
    uint64_t buffer_start = 0;
    bool loaded = false;
    int result = 0;
    unformat_copied_t copied;
    for (; offset + cs - 1 <= end; offset += cs) {
        if (!loaded || offset + cs > buffer_start + UNFORMAT_READ_SIZE) {
            if (run_control_wait(params) < 0) {
                result = 1;
                break;
            }
            if (options->verbose > 1)
                log_message(LOG_LEVEL_DEVICE, "Reading sector %10llu/%llu\n",
                            static_cast<unsigned long long>((offset - partition->part_offset) / ss),
                            static_cast<unsigned long long>((partition->part_size - 1) / ss));
            buffer_start = offset;
            disk_read_or_zeros(disk, buffer, UNFORMAT_READ_SIZE, offset);
            loaded = true;
            params->offset.store(offset);
        }
        const uint8_t *p = buffer + (offset - buffer_start);
        const uint32_t dir_cluster = directory_cluster_at(p);
        if (dir_cluster == 0)
            continue;
        list_head_t entries;
        list_init(&entries);
        fat_parse_dir_entries(p, cs, flags, &entries);
        if (!list_is_empty(&entries)) {
            log_message(LOG_LEVEL_INFO, "Sector %llu\n", static_cast<unsigned long long>(offset / ss));
            log_directory_listing(nullptr, &entries);
            search_space_remove(list, offset, offset + cs - 1);
            if (unformat_directory(params, &entries, dir_cluster, cluster2_offset, cluster_count, list, &copied) < 0)
                result = 3;
        }
        free_entry_list(&entries);
        if (result != 0)
            break;
    }
    free(buffer);
    return result;
}

int fat_copy_file(disk_dev_t *disk, const part_rec_t *partition, uint32_t cluster_size, uint64_t cluster2_offset,
                  const char *base, uint32_t folder_number, uint32_t dir_cluster, const file_entry_t *entry,
                  uint64_t cluster_count)
{
    const std::string root = std::string(base != nullptr ? base : "") + "." + std::to_string(folder_number);
    const std::string folder = "inode_" + std::to_string(dir_cluster);
    // A name from the old directory is one component, whatever it holds.
    std::string name = safe_path_component(entry->name != nullptr ? entry->name : "");
    struct stat st;
    if (stat(host_path(root + "/" + folder + "/" + name).c_str(), &st) == 0) {
        const uint64_t start = cluster2_offset + static_cast<uint64_t>(entry->inode - 2) * cluster_size;
        char prefix[32];
        snprintf(prefix, sizeof(prefix), "f%07llu-",
                 static_cast<unsigned long long>((start - partition->part_offset) / disk->sector_size));
        name = safe_path_component(prefix + name);
    }
    const std::string rel = folder + "/" + name;
    log_message(LOG_LEVEL_INFO, "fat_copy_file %s\n", (root + "/" + rel).c_str());
    // Written under its temporary name; the real name, or a free numbered one, only
    // once whole.
    unfinished_output_t out;
    if (base == nullptr || !unfinished_output_open(root, rel, false, &out)) {
        log_message(LOG_LEVEL_FATAL, "Can't create file %s: \n", (root + "/" + rel).c_str());
        return FAT_COPY_CREATE_FAILED;
    }
    auto *buffer = static_cast<uint8_t *>(zalloc_or_die(cluster_size));
    bool unread = false;
    bool refused = false;
    uint64_t left = entry->size;
    for (uint64_t cluster = entry->inode; cluster >= 2 && cluster <= cluster_count + 1 && left > 0; cluster++) {
        const uint32_t n = static_cast<uint32_t>(left < cluster_size ? left : cluster_size);
        const uint64_t at = cluster2_offset + (cluster - 2) * cluster_size;
        if (disk_read_or_zeros(disk, buffer, n, at) != n) {
            // Written as zeros so the rest keeps its place; the copy is not sound.
            log_message(LOG_LEVEL_ERROR, "fat_copy_file: Can't read cluster %llu.\n",
                        static_cast<unsigned long long>(cluster));
            unread = true;
        }
        if (fwrite(buffer, 1, n, out.file) != n) {
            refused = true;
            break;
        }
        left -= n;
    }
    free(buffer);
    // A copy cut short by the destination is no file: nothing half-written stays. The
    // destination may refuse the last bytes only when they leave the stream's buffer,
    // at the finish: that refusal stands whatever the reads did, and the output goes.
    if (refused)
        unfinished_output_discard(&out);
    else
        refused = !unfinished_output_finish(&out, nullptr);
    if (refused) {
        log_message(LOG_LEVEL_ERROR, "fat_copy_file: no space left on destination.\n");
        return FAT_COPY_WRITE_FAILED;
    }
    return unread ? -1 : 0;
}

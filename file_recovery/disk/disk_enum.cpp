// The process-wide disk list: enumeration of the volumes or physical drives, and its
// release.
#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/disk.h"
#include "platform/volume_map.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Holds the list that enumerate_disks built last; enumerate_disks overwrites it and free_disk_list
// takes it and sets it back to null.
static disk_node_t *g_disk_list = nullptr;

static disk_node_t *append_disk(disk_node_t *head, disk_dev_t *disk)
{
    for (disk_node_t *n = head; n != nullptr; n = n->next) {
        // Records match by their device path. The later duplicate is released through its own
        // clean method, so the caller must not use it once it is passed in.
        if (strcmp(n->disk->device, disk->device) == 0) {
            disk->clean(disk);
            return head;
        }
    }
    auto *node = static_cast<disk_node_t *>(zalloc_or_die(sizeof(disk_node_t)));
    node->disk = disk;
    if (head == nullptr)
        return node;
    disk_node_t *tail = head;
    while (tail->next != nullptr)
        tail = tail->next;
    tail->next = node;
    node->prev = tail;
    return head;
}

disk_node_t *enumerate_disks(uint32_t mode, uint32_t flags)
{
    disk_node_t *head = nullptr;
    char path[32];
    if ((flags & DISK_ENUM_PHYSICAL) != 0) {
        // Only PhysicalDrive0 to PhysicalDrive15 are tried; a drive numbered 16 or higher is never
        // listed.
        for (unsigned i = 0; i < 16; i++) {
            snprintf(path, sizeof(path), "\\\\.\\PhysicalDrive%u", i);
            if (disk_dev_t *disk = file_test_availability_win32(mode, path, 0))
                head = append_disk(head, disk);
        }
    } else if ((flags & DISK_ENUM_VOLUMES) != 0) {
        volume_map_refresh(); // a card put in since the last look gets its letter now
        // Letters A and B are skipped. Only one kind is enumerated: physical drives take
        // precedence when both flags are set.
        for (char letter = 'C'; letter <= 'Z'; letter++) {
            snprintf(path, sizeof(path), "\\\\.\\%c:", letter);
            if (disk_dev_t *disk = file_test_availability_win32(mode, path, 0))
                head = append_disk(head, disk);
        }
    }
    g_disk_list = head;
    return head;
}

uint32_t free_disk_list(void)
{
    uint32_t written = 0;
    disk_node_t *n = g_disk_list;
    g_disk_list = nullptr;
    while (n != nullptr) {
        disk_node_t *next = n->next;
        // ORed over every record, so the result is non-zero if any listed disk has a non-zero
        // written_flag.
        written |= n->disk->written_flag;
        // clean releases the record itself; for a record opened by file_test_availability_win32 it
        // closes the handle and frees the record. Only the node is freed here.
        n->disk->clean(n->disk);
        free(n);
        n = next;
    }
    return written;
}

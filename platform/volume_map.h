#pragma once
// Drive letters. The system names volumes "\\.\C:" .. "\\.\Z:"; here a letter stands
// for a Linux block device or a disk-image file.
//
// RECOVERY_VOLUMES ("C=/dev/sdb1;D=/srv/images/card.img") replaces the default map
// whenever it is set (set and empty: no volumes). Without it, the machine's readable
// partitions and unpartitioned disks (from /sys/class/block; loop devices count when a
// file backs them; RAM disks and empty drives do not) get C: onwards: hardware disks
// first, then the virtual ones (device mapper, RAID, loop), each in natural name order.
// A default letter stays with its device for the life of the process; a device that
// appears later takes the first free letter. A letter whose target can't be opened is
// absent when the volumes are opened (CreateFileA fails as for a missing drive).
//
// RECOVERY_EXTRA_VOLUMES (same syntax; "*" takes the first free letter) is merged into
// whichever map is in force: a demo image beside the machine's own volumes. Its letters
// replace the map's entries for the same letters. An entry without a path, or whose path
// is missing, an empty file or no image or block device, gets no letter and is named on
// stderr (once per process).
#include <string>
#include <sys/stat.h>
#include <vector>

struct volume_entry_t {
    char letter; // 'C' .. 'Z'
    std::string target;
};

// The map in force now, by letter.
std::vector<volume_entry_t> volume_map_entries();
// A letter's target, "" when the letter is not mapped.
std::string volume_map_target(char letter);
// Looks at the machine's block devices again (the disk list's rebuild calls this).
void volume_map_refresh();

// "\\.\X:" -> 'X' (upper case), 0 for any other path.
char volume_path_letter(const char *path);
// True when the file or block device `st` describes is the target of a mapped letter.
bool volume_map_is_target(const struct stat &st);

// The parts, for tests.
// The map base with the entries of an extra text merged in: explicit letters first
// (replacing the base's), then each "*" entry at the first letter still free; entries
// that can get no letter are left out and named on stderr.
std::vector<volume_entry_t> volume_map_merge(std::vector<volume_entry_t> base, const std::string &extra);
// Entries of a RECOVERY_VOLUMES text; malformed entries and letters outside C..Z are
// skipped, a later entry for a letter replaces an earlier one.
std::vector<volume_entry_t> volume_map_parse(const std::string &text);
// The default map's targets in letter order, from a sysfs tree and a /dev folder.
std::vector<std::string> volume_map_scan(const std::string &sys_root, const std::string &dev_root);
// Letters for the scanned targets, keeping the letters of `previous` whose target is
// still there.
std::vector<volume_entry_t> volume_map_assign(const std::vector<volume_entry_t> &previous,
                                              const std::vector<std::string> &targets);

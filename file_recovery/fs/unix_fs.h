#pragma once
// Recognisers of HFS, HFS+/HFSX, UFS, BSD disklabels, SysV4, the x86 Solaris label,
// HPFS, BeFS, VMFS, WBFS, ISO 9660 and Netware. Results and fills as in linux_fs.h.
// The buffer each recover_X gets:
//   recover_HFS, recover_HFSP   the volume header (candidate + 1024, or the backup)
//   recover_ufs                 the superblock area (+8 KiB, or +64 KiB for UFS2)
//   recover_BSD, recover_sysv, recover_sun_i386, recover_BeFS the sector at +512
//   recover_HPFS, recover_netware, recover_WBFS the data at the candidate
//   recover_VMFS                the 1024 bytes at +1 MiB
//   recover_ISO                 the volume descriptor at +32 KiB
#include <cstdint>

#include "file_recovery/partition/partition.h"

int check_HFS(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_HFSP(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_ufs(disk_dev_t *disk, part_rec_t *partition, int verbose);
// slots: 8 for FreeBSD, 16 for OpenBSD.
int check_BSD(disk_dev_t *disk, part_rec_t *partition, int verbose, unsigned int slots);
int check_sysv(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_sun_i386(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_HPFS(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_BeFS(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_VMFS(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_WBFS(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_ISO(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_netware(disk_dev_t *disk, part_rec_t *partition, int verbose);

int recover_HFS(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_HFSP(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_ufs(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_BSD(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_sysv(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_sun_i386(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_HPFS(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_BeFS(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_VMFS(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_WBFS(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_ISO(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_netware(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);

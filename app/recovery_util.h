#pragma once
// The seam between the wizard and the engine: the process-wide scan parameters and
// options (file_recovery/carve/scan_params.h) with the format enable list they carry
// (file_recovery/formats/format_table.h), their reset for a fresh start, and the list
// of volumes the disk page shows.
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "file_recovery/carve/scan_params.h"
#include "file_recovery/disk/disk.h"
#include "file_recovery/formats/format_table.h"
#include "file_recovery/fs/dir_ctx.h"

class CRecoveryUtil {
public:
    virtual ~CRecoveryUtil();
};

// The volumes of the disk page, each wrapped in a read cache.
extern disk_node_t *disk_list;

// Puts scan_params and scan_options into the state of a fresh start.
void ResetRecoveryState();
// Closes the listed volumes and lists them anew.
void RebuildDiskList();

// One scan of scan_params.disk: its first partition's files listed into found_entries
// (by the recovery mode), then one carving pass into found_file_list; the phase moves
// 0 -> 1 -> 2. The body of the scan thread; the parameter is not used. Returns 0.
uint32_t ScanThreadProc(void *param);

// Releases what the last scan's listing holds open in dir_ctx (an NTFS volume stays
// mounted over its disk for the export and the preview until then). Before the disk
// goes, and by every scan before it opens anything.
void CloseScanListing();

// Seconds since 1970 at which the scan thread started the carving pass; the progress
// display reads it on the user-interface thread.
extern std::atomic<uint64_t> g_tCarveStart;

// GetScannedBytes modes: the search space before the current offset, or all of it.
enum : int32_t {
    SCANNED_BYTES_ALL = 0,
    SCANNED_BYTES_DONE = 1,
};
// Bytes of the search space already scanned (SCANNED_BYTES_DONE) or in all (any other
// mode), less progress_base; 0 before the carving pass has published an offset. Ranges
// are inclusive and counted whole, the one at byte 0 (a whole volume) too.
uint64_t GetScannedBytes(int32_t mode);

// A console prompt for the recovery mode (1 or 2) on in and out. No road calls it.
int32_t AskRecoveryMode(FILE *in = stdin, FILE *out = stdout);
// The partition line and the context's listed files in the engine log; 1 when a listed
// time falls in the years 2000 to 2014. No road calls it.
int LogDirectoryListing(const disk_dev_t *disk, const part_rec_t *partition, const dir_ctx_t *ctx);

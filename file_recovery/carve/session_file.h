#pragma once
// The session file of an interrupted multi-pass run (disk, partition, options,
// status, position, the search space left) and the found-file store "diskscan.dat".
// Both live in the working directory.
#include <cstdint>
#include <string>

#include "file_recovery/carve/carved_file.h"

struct scan_params_t;
struct scan_options_t;

#define SESSION_FILE_NAME "vavivu.ses"
#define SESSION_PADDING 40960u
#define DISKSCAN_FILE_NAME "diskscan.dat"
#define DISKSCAN_RECORD_SIZE 2080u

// Writes the session (nothing when the status is STATUS_QUIT): its text, then 40,960
// zero bytes; with no parameters only the padding. It is written beside the old one
// and renamed over it once whole, so a failure keeps the last whole session. 0, or -1
// (logged) when it could not be written whole.
int session_save(list_head_t *list, const scan_params_t *params, const scan_options_t *options);
// Reads the session: the device name and the command text of its second line, and
// its sector ranges appended to list as given (sector numbers, not bytes). When there
// is no session file a padding-only one is left and -1 returned; -1 too when the
// text does not start with '#', and (logged, nothing appended) when it is not followed
// by its whole padding: a session cut short, from which a run would search less.
int session_load(std::string *device, std::string *command, list_head_t *list);
// The loaded sector ranges of list turned into byte ranges [a x ss, b x ss + ss - 1].
void session_ranges_to_bytes(list_head_t *list, uint32_t sector_size);

// Appends one found file to the store; its format is kept as its index in the scan
// options' enable list, plus 1 (0: none). 0, or -1.
int diskscan_store_append(const carved_file_t *file);
// Appends a record for each stored file to list (heap records, free() them): start,
// name, size, expected size, the extension taken back from the name and the format's
// descriptor from its index. A truncated last record is ignored. -1 when the store
// can't be opened.
int diskscan_store_load(list_head_t *list);

#pragma once
// The ZIP module's routines: ZIP archives and the documents built on them (OpenDocument,
// Office Open XML and the older office formats, Krita, OpenRaster and kin). The header
// check names the kind from the first entry; the block check ends the archive at its
// end-of-central-directory record; the final check walks the records of a written
// archive and the rename refines its extension from the entry names.
#include <cstdint>
#include <cstdio>

#include "file_recovery/carve/carved_file.h"

int header_check_zip(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file);
// Stop at the first end-of-central-directory record whose directory ends right before
// it; the expected size is then the archive's length. The second form is for archives
// after a "PK00" marker, whose offsets count from the end of the marker.
int block_check_zip(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
int block_check_zip_spanned(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
// Follows the archive's records through the window (base: where its first record
// stands) and holds the header search off the blocks inside an entry's data or the
// directory (walk_holds_to) while the walk follows them; nothing once it is lost or at
// the end record.
void zip_entries_follow(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file, uint64_t base);
// The compressed size an extra field's ZIP64 field (id 1) gives, when there is one.
bool zip64_extra_compressed_size(const uint8_t *extra, uint64_t length, uint64_t *size);
// True while an archive is in progress and its end record has not been seen: its stored
// entries hold whole files, whose heads start nothing there.
bool zip_entries_in_progress(const carved_file_t *in_progress);
// Written files only.
void final_check_zip(carved_file_t *file);
void rename_zip(const char *path);

// Offset just past the first occurrence of text that starts below range, or 0. The
// buffer holds at least range + length - 1 bytes.
uint64_t zip_find_name_end(const uint8_t *buffer, uint64_t range, const char *text, uint64_t length);
// Extension of a "mimetype" entry's text, the first entry of OpenDocument and kin.
const char *zip_mimetype_extension(const uint8_t *text, uint64_t available, uint64_t length);

// State of one walk over a written archive's records.
struct zip_walk_t {
    FILE *handle;
    uint64_t written;          // bytes in the file: no record may reach past them
    char first_name[256];      // the first entry's name, NUL-terminated
    bool content_types;        // the first entry was "[Content_Types].xml"
    bool content_types_seen;   // an entry was "[Content_Types].xml"
    const char *office_kind;   // what the first entry in word/, xl/ or ppt/ tells
    bool home;                 // the first entry was "Home"
    uint64_t data_length;      // data before the last data descriptor searched for
    bool zip64_sizes;          // the last entry's sizes are ZIP64 ones (so are its descriptor's)
    const char *extension;     // what the entry names tell, null while nothing does
};

// Record readers: each reads one record after its signature at the record's size (the
// walk's position) and advances the size by what it consumed. 0, or -1 on a failed
// read, a record past the written size or an inconsistent record.
int zip_read_local_header(carved_file_t *file, zip_walk_t *walk, uint64_t entry);
int zip_read_central_header(carved_file_t *file, zip_walk_t *walk);
int zip_read_end_record(carved_file_t *file, zip_walk_t *walk);
int zip64_read_end_record(carved_file_t *file, zip_walk_t *walk);
int zip64_read_end_locator(carved_file_t *file, zip_walk_t *walk);
int zip_read_data_descriptor(carved_file_t *file, zip_walk_t *walk);
int zip_read_digital_signature(carved_file_t *file, zip_walk_t *walk);

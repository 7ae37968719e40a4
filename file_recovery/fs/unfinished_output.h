#pragma once
// A recovered file is written under a temporary name in its destination folder and
// takes its real name only once it is whole and on the disk: a stop, a kill, a crash
// or a power loss leaves at most the files not yet named, plainly named as
// unfinished, and every file under a real name is whole. Every writer of recovered
// files goes through here: the export (listed copies, write_carved_file,
// write_carved_files) and the engine's own writers (the multi-pass sector road and the
// fragment search's trials, through carved_file_open_output; the FAT unformat copy).
// A writer of many files names them in batches (unfinished_batch.h: the export does),
// its files synced together, one wait for each batch; the others sync and name each
// file as it is finished.
#include <cstdio>
#include <string>

// What every temporary name starts and ends with. A name from a disk that starts so
// (in any case) is given another form by safe_path_component, so no recovered file can
// take a temporary name; the ".part" ending keeps programs from opening the file as
// what it will be.
#define UNFINISHED_PREFIX "~unfinished-"
#define UNFINISHED_SUFFIX ".part"

// Longest part of the real name a temporary name carries.
#define UNFINISHED_HINT_MAX 64

struct unfinished_output_t {
    FILE *file;         // the open output; null once finished or discarded
    std::string path;   // where it is written: the temporary name in the folder
    std::string folder; // the destination folder (made)
    std::string name;   // the real name (a safe path component)
};

// The temporary name of a file whose real name is name: UNFINISHED_PREFIX, the name's
// printable ASCII (what else it holds, and the characters FAT, exFAT and NTFS refuse,
// each run as one '_'; at most UNFINISHED_HINT_MAX bytes, its extension kept), then
// UNFINISHED_SUFFIX. Plain ASCII, never ':' or a control character, at most 81 bytes
// however long the name is.
std::string unfinished_name(const std::string &name);

// Creates the output of root + "/" + safe_relative_path(rel): its folder is made as
// make_output_folder makes it, and the file is created new under the temporary name
// there (a numbered temporary name when one is left from an earlier run). readable:
// open for reading too (a written file that is checked before it is finished). false
// (errno set) when it can't be created; nothing stays then.
bool unfinished_output_open(const std::string &root, const std::string &rel, bool readable,
                            unfinished_output_t *out);

// Gives a whole output its real name: its data is flushed to the disk and its stream
// closed (when still open), then it is renamed in its folder to its real name, or to
// the first free numbered name ("name (1).ext", ...), never replacing a file
// (rename_to_free_name). *final_path, when given, gets its path. false (errno set)
// when the flush, the close or the rename failed: the output is removed, since what
// it holds may not be whole.
// On a thread with a batch (unfinished_batch_begin) its stream is flushed (and closed,
// or kept for its sync: unfinished_batch_wait) and it waits under its temporary name
// (out->path stays there) for the batch to sync and name it; *final_path gets the path kept for it, which it takes then unless another program
// took that name meanwhile. false only when the destination refused its last bytes or
// the close (it is removed); a refusal at the naming is counted in the batch.
bool unfinished_output_finish(unfinished_output_t *out, std::string *final_path);

// Removes an output that is not whole (a stop, or a destination that refused a write):
// as discard_output, the stream closed first and errno kept.
void unfinished_output_discard(unfinished_output_t *out);

#pragma once
// Outputs finished close together take their real names together: a writer of many
// files (the export) opens a batch on its thread, every output it finishes there
// (unfinished_output_finish) is closed under its temporary name and waits, and
// between two files the batch, once due, syncs the waiting outputs, all at once, and
// then gives each its real name. One wait per batch instead of one per file: an
// export of many small files costs a plain copy and a short wait for each few hundred
// files, and a real name still never reaches the disk before its data. The wait is for
// the batch's own files: each is synced alone (its fdatasync, all of them under way
// side by side in the kernel, which joins them into a few journal commits), never the
// whole file system, which would wait for whatever other programs wrote there too.
// A FUSE file system is the exception: its own program hears the sync of one file as
// one of its whole volume (exFAT's), so there the batch syncs it once. A kill leaves at
// most the batch that waits under temporary names, every real name whole.
//
// The real name a waiting output will take is chosen and kept for it when it is
// finished (the name, or the first free numbered one that neither lies on the disk nor
// is kept for another waiting output), so the writer knows it at once; when the batch
// names it, the rename still never replaces a file: a name another program took
// meanwhile gives the next free numbered one (logged).
#include "file_recovery/fs/sync_queue.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// A batch is due once this many outputs wait (a sync costs a fast disk about as much
// as writing a few hundred small files: the batch must be larger than that),
#define UNFINISHED_BATCH_FILES 512u
// once the first of them has waited this long (milliseconds: on a slow destination
// this names a batch long before it is full),
#define UNFINISHED_BATCH_MS 1000
// once they hold this many bytes,
#define UNFINISHED_BATCH_BYTES (64ull << 20)
// or before a file of at least this many bytes: its own copy takes long, and the files
// before it should not wait through it.
#define UNFINISHED_BATCH_LARGE (4ull << 20)

// A finished output waiting for its real name.
struct unfinished_waiting_t {
    std::string path;   // where it lies: its temporary name
    std::string folder; // its folder
    std::string name;   // the real name it asks for
    std::string kept;   // the path kept for it: folder + name, or a numbered form
    dev_t device;       // its file system's
    bool synced_alone;  // by its own fdatasync (else its file system is synced)
    FILE *file;         // its stream, flushed, kept open until its sync is queued; or null
};

// A folder whose sync puts names given there on the disk.
struct unfinished_name_sync_t {
    std::string folder;
    dev_t device;
    bool queued; // under way in the batch's queue; else its file system's next sync tells
    int error;   // -1 until known; 0: on the disk
};

// The files named in one folder at one naming: on the disk under their names once each
// sync they wait for (their folder's, and those of its parents that hold the names of
// folders new to the batch) has ended well.
struct unfinished_named_t {
    std::string folder;
    uint32_t files;
    std::vector<size_t> syncs; // in unfinished_batch_t.name_syncs
};

struct unfinished_batch_t {
    std::vector<unfinished_waiting_t> waiting;
    std::unordered_map<std::string, size_t> by_path; // temporary path -> its waiting index
    std::unordered_set<std::string> kept;            // the kept paths, as the host spells them
    // Folder + name -> the number to try first: the ones before it were taken. For the
    // real names (kept for the batch's life) and the temporary names (until the batch's
    // next naming frees them), so many files of one name cost no search each.
    std::unordered_map<std::string, unsigned> next_real, next_temporary;
    std::unordered_map<std::string, dev_t> devices; // folder -> its file system
    // Folder (as the host spells it) -> the names that lie there: read once from a folder
    // of a file system that tells names apart by case, then every name given or made
    // there added, so a free name is known without a look at the disk. Folders absent
    // are looked at name by name.
    std::unordered_map<std::string, std::unordered_set<std::string>> taken;
    std::unordered_set<std::string> unlisted; // folders looked at name by name
    // Export root + '\n' + a relative folder -> the folder made for it (each made or
    // found once, not looked at again for each file).
    std::unordered_map<std::string, std::string> made;
    // File system -> the first of rename_no_replace's ways worth trying there.
    std::unordered_map<dev_t, int> rename_ways;
    std::unordered_map<dev_t, bool> fuse; // file system -> whether a FUSE one
    sync_queue_t queue;                   // the syncs under way
    bool queue_refused = false;           // the kernel runs none for us (or lost some): file systems are synced
    std::vector<unfinished_name_sync_t> name_syncs; // the syncs of names given, those not yet told included
    std::vector<unfinished_named_t> named;          // named files whose names' syncs are not all told
    std::unordered_set<std::string> met;            // folders whose parent's sync was started
    uint32_t held = 0;                              // waiting outputs' streams kept open
    uint32_t held_max = 0;                          // at most (below the open-file limit); 0: not looked at
    uint64_t bytes = 0;                               // the waiting outputs' bytes
    std::chrono::steady_clock::time_point first_wait; // when the first of them came
    // What the namings did, for the writer to count and report (it may clear them):
    uint32_t syncs = 0;  // syncs of whole file systems made
    // Outputs whose sync or rename failed (removed, never named), and those named whose
    // folder's sync failed (whole under their names, which may not be on the disk).
    uint32_t failed = 0;
    int error = 0; // the first of their errors
    unfinished_batch_t *outer = nullptr; // the thread's batch before this one
};

// Makes batch (empty) the calling thread's batch: the outputs finished on this thread
// wait in it until it names them. The thread's batch before it comes back at its end.
void unfinished_batch_begin(unfinished_batch_t *batch);

// The calling thread's batch, or null.
unfinished_batch_t *unfinished_batch_current();

// Whether the batch is due, between two files, before one of about size bytes (see the
// limits above).
bool unfinished_batch_due(const unfinished_batch_t *batch, uint64_t size);

// Between two files, before one of about size bytes: names the waiting outputs when
// the batch is due.
void unfinished_batch_before(unfinished_batch_t *batch, uint64_t size);

// Names the waiting outputs now. Each one on a kernel file system is synced alone
// (fdatasync, all of them under way at once, through the stream it was finished with);
// each FUSE file system (or any, where the kernel runs no syncs for us) is synced once
// (syncfs, and an fsync of a folder, which is all its own program hears), and where
// that fails each of its outputs alone. Then each is renamed to the path kept for it,
// or, when that was taken meanwhile, to the first free numbered name. One whose sync or
// rename fails is removed, logged and counted in failed. The syncs of the folders where
// names were given (and of the parents of folders met for the first time) are started
// and end while the next batch is written: its naming waits for them, so a power loss
// leaves, besides the batch in hand, at most the one named just before under temporary
// names. A folder whose sync fails counts the files named there (and in the folders
// it holds that were new) in failed: they are whole, but their names may not be on the
// disk; they stay where they are, logged. Once the kernel fails to tell the ends of the
// queued syncs, the queue is given up: the outputs and folders whose end it did not
// tell are synced again with their file system, as is every later batch.
void unfinished_batch_name(unfinished_batch_t *batch);

// Whether naming what waits, or ending the batch, has anything to wait for on the disk:
// outputs that wait, or syncs of names given.
bool unfinished_batch_busy(const unfinished_batch_t *batch);

// Names what still waits, then waits until the names are on the disk too (the end of
// a writer means everything is there), and gives the thread its batch before.
void unfinished_batch_end(unfinished_batch_t *batch);

// Keeps out's real name for it and lets it wait (called by unfinished_output_finish
// with its stream flushed, or null when closed; bytes: its length). The stream is kept
// open until its sync is queued where the output is synced alone and the open-file limit
// leaves room, else closed here. *kept gets the path kept for it. false (errno set) when
// the close failed: nothing waits then, and the caller removes the output.
bool unfinished_batch_wait(unfinished_batch_t *batch, FILE *file, const std::string &path, const std::string &folder,
                           const std::string &name, uint64_t bytes, std::string *kept);

// For a file that waits in the calling thread's batch under its temporary name
// (temporary: where it lies): the path kept for it. false when none waits there.
bool unfinished_waiting_path(const std::string &temporary, std::string *kept);

// Gives a file that waits in the calling thread's batch another real name in its
// folder: name, or the first free numbered one, kept as at its finish. *kept gets the
// path. false when none waits at temporary.
bool unfinished_waiting_rename(const std::string &temporary, const std::string &name, std::string *kept);

// Whether path is kept for a file that waits in the calling thread's batch: no other
// file or folder may take it.
bool unfinished_name_kept(const std::string &path);

// Tells the calling thread's batch that a folder now lies at path (made by the writer),
// so no waiting output is given its name.
void unfinished_name_taken(const std::string &path);

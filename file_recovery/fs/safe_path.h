#pragma once
// Names from a disk, a file's content or a user file become path components here, and
// nowhere else: whatever they hold, a file written under an output root stays inside
// it and never replaces an existing file.
#include <cstdio>
#include <string>

// Longest component the host file system takes, in bytes.
#define SAFE_NAME_MAX 255

// One component made safe: '/', '\', ':', NUL and control characters become '_', and
// so do the characters FAT, exFAT and NTFS refuse in a name ('"', '*', '<', '>', '?',
// '|': names from NTFS's POSIX namespace or a Linux volume may hold them, and a copy
// under a name its destination refuses would be lost at its end);
// "", "." and ".." become "_", "_." and "_.."; a name longer than SAFE_NAME_MAX bytes
// is shortened, keeping its extension and whole UTF-8 characters; a name that starts
// as an unfinished copy's temporary name does (UNFINISHED_PREFIX, in any case) starts
// with '_' instead of its '~'.
std::string safe_path_component(const std::string &name);

// Whether a destination may refuse c in a name: a control character, or one of
// '"', '*', '/', ':', '<', '>', '?', '\', '|' (FAT, exFAT and NTFS refuse them all).
bool name_char_refused(unsigned char c);

// The separators, ':', NUL and control characters alone, without the length limit: a
// name as it joins a listed path, which keeps the whole name and what the volume
// allows in it; only a file written on the host needs the rest.
std::string safe_name_component(const std::string &name);

// A relative "/"-separated path whose every component is made safe; empty
// components (doubled or leading slashes) are dropped. Never starts with "/".
std::string safe_relative_path(const std::string &path);

// Makes the folder rel (safe components) below root, creating what is missing, and
// gives its path. A component that exists as a file (a live file "Docs" beside a
// deleted folder "Docs") is replaced by the first numbered name, "Docs (1)", ..., that
// is a folder or can be made one: the same for every file of that folder and at every
// depth, so nothing is lost and nothing is overwritten. A name kept for a file that
// waits for it in this thread's batch (unfinished_output.h) is taken as well. false
// (errno set) when it can't be made.
bool make_output_folder(const std::string &root, const std::string &rel, std::string *made);

// Where root + "/" + safe_relative_path(rel) is written: its folder, made as
// make_output_folder makes it, and its name. false (errno set) when rel names nothing
// or the folder can't be made.
bool output_place(const std::string &root, const std::string &rel, std::string *folder, std::string *name);

// Creates a new file in folder named name, or the first free numbered name
// ("name (1).ext", ...); never opens an existing file. null (errno set) when none can
// be created. readable: open for reading too. next, when given, is the number to try
// first (0: the name itself) and gets the one after the number taken: a writer that
// makes many files of one name in a folder does not try every taken number again.
FILE *create_in_folder(const std::string &folder, const std::string &name, std::string *chosen_path,
                       bool readable, unsigned *next = nullptr);

// Removes an output that the destination refused part way (full, read-only, no
// permission): what it holds would pass for a recovered file. The stream, when given,
// is closed first and its error ignored: the failure is already known. errno stays as
// the failure left it, so the caller can still tell why.
void discard_output(FILE *file, const std::string &path);

// Renames from to to (in one folder) without ever replacing a file: RENAME_NOREPLACE;
// where the destination's file system doesn't take it (FUSE ones answer EINVAL), a
// hard link and the old name's removal; where it takes no hard links either (exFAT
// through FUSE), a plain rename once to is seen free (nothing of ours, not even an
// empty file, ever stands under to first: a kill leaves to free or whole). There a
// file that another program creates under to in the instant between the look and the
// rename is replaced: no call of such a file system can refuse it. 0, or the error
// (EEXIST: to is taken). way, when given, is the first way to try (0 for the first)
// and gets the one that answered: a caller that renames many files on one file system
// does not try again, for each, what that file system does not do.
int rename_no_replace(const std::string &from, const std::string &to, int *way = nullptr);

// Renames from to name in folder (a trailing '/' or none; "" for the working folder),
// or to the first free numbered name, as
// rename_no_replace; a candidate that is from itself ends it (the file has that name).
// *chosen_path, when given, gets the new path. 0, or the error of the last try.
int rename_to_free_name(const std::string &from, const std::string &folder, const std::string &name,
                        std::string *chosen_path);

// The n-th free-name candidate of a file name: "name (n).ext" (the extension from the
// last '.'). When that passes SAFE_NAME_MAX bytes the stem is shortened at a whole
// UTF-8 character, never the number: each n gives another name.
std::string numbered_name(const std::string &name, unsigned n);

// Creates every folder of path (like mkdir -p); true when the folder exists after.
bool make_directory_tree(const std::string &path);

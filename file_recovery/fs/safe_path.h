#pragma once
// Names from a disk, a file's content or a user file become path components here, and
// nowhere else: whatever they hold, a file written under an output root stays inside
// it and never replaces an existing file.
#include <cstdio>
#include <string>

// Longest component the host file system takes, in bytes.
#define SAFE_NAME_MAX 255

// One component made safe: '/', '\', ':', NUL and control characters become '_';
// "", "." and ".." become "_", "_." and "_.."; a name longer than SAFE_NAME_MAX bytes
// is shortened, keeping its extension and whole UTF-8 characters.
std::string safe_path_component(const std::string &name);

// The same without the length limit: a name as it joins a listed path, which keeps
// the whole name; only a file written on the host needs it shortened.
std::string safe_name_component(const std::string &name);

// A relative "/"-separated path whose every component is made safe; empty
// components (doubled or leading slashes) are dropped. Never starts with "/".
std::string safe_relative_path(const std::string &path);

// Makes the folder rel (safe components) below root, creating what is missing, and
// gives its path. A component that exists as a file (a live file "Docs" beside a
// deleted folder "Docs") is replaced by the first numbered name, "Docs (1)", ..., that
// is a folder or can be made one: the same for every file of that folder and at every
// depth, so nothing is lost and nothing is overwritten. false (errno set) when it
// can't be made.
bool make_output_folder(const std::string &root, const std::string &rel, std::string *made);

// Opens root + "/" + safe_relative_path(rel) for writing, creating the folders between
// as make_output_folder does.
// An existing file is never replaced: "name (1).ext", "name (2).ext", ... are tried.
// Returns the open file and its path, or null (errno set) when it can't be created.
// readable: open for reading too (a written file that is checked before it is closed).
FILE *open_unique_output(const std::string &root, const std::string &rel, std::string *chosen_path,
                         bool readable = false);

// Removes an output that the destination refused part way (full, read-only, no
// permission): what it holds would pass for a recovered file. The stream, when given,
// is closed first and its error ignored: the failure is already known. errno stays as
// the failure left it, so the caller can still tell why.
void discard_output(FILE *file, const std::string &path);

// The n-th free-name candidate of a file name: "name (n).ext" (the extension from the
// last '.'). When that passes SAFE_NAME_MAX bytes the stem is shortened at a whole
// UTF-8 character, never the number: each n gives another name.
std::string numbered_name(const std::string &name, unsigned n);

// Creates every folder of path (like mkdir -p); true when the folder exists after.
bool make_directory_tree(const std::string &path);

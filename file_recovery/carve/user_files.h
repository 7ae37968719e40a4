#pragma once
// Where the user's carving control files live: "<HOME>/.<name>" when HOME is set and
// the file opens there, else "<name>" in the working directory.
#include <cstdio>

// Opens the file for reading as bytes and logs found_format (one %s: the path) when
// it opens; null when neither place has it.
FILE *user_file_open(const char *name, const char *found_format);
// Creates (or truncates) the file for writing, HOME first; logs each attempt.
FILE *user_file_create(const char *name);

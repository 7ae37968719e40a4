#pragma once
// File-type categories: the category file "uires\xml\FileType.xml" maps extensions to
// eight categories, which sort carved files into folders and decide what the preview
// can show. Also the small texts the scan page shows for sizes, durations and times,
// and the shell icons of file and folder names.
#include <cstdint>
#include <map>
#include <string>

#include "app/utf16_order.h"
#include "platform/kit/sstring.h"

enum FileCategory : int {
    FILE_CATEGORY_OTHER = 0,
    FILE_CATEGORY_GRAPHICS = 1,
    FILE_CATEGORY_DOCUMENT = 2,
    FILE_CATEGORY_COMPRESS = 3,
    FILE_CATEGORY_EMAIL = 4,
    FILE_CATEGORY_AUDIO = 5,
    FILE_CATEGORY_VIDEO = 6,
    FILE_CATEGORY_OFFICE = 7,
};

// How GetFileType reads its text.
enum : int {
    CATEGORY_BY_EXTENSION = 1, // the text is an extension, looked up as it stands
    CATEGORY_BY_NAME = 2,      // the text is a file name; its extension is lower-cased
};

// Extension (no dot) -> category.
typedef std::map<std::wstring, int, Utf16Less> FileTypeMap;

#define FILE_TYPE_XML_PATH "uires\\xml\\FileType.xml"

// The category file of the working directory; an empty map when it is missing or
// not well-formed.
FileTypeMap LoadFileTypeMap();
// The same for a given file.
FileTypeMap LoadFileTypeMapFile(const std::string &path);

// The process's map: loaded once, on first use or at scan start, whichever comes
// first; safe from any thread once loaded.
const FileTypeMap &FileTypeMapInstance();
void EnsureFileTypeMapLoaded();
// Tests only, while no other thread reads it: replaces the process's map.
void SetFileTypeMapForTest(FileTypeMap map);

int GetFileType(const std::wstring &text, int how);
// Display name of a category; "其它" for any number out of range.
const wchar_t *GetFileTypeName(int category);

// "%.2f %s" in B, KB, MB, GB, TB, PB or EB; "未知" for a negative size.
SStringW FormatFileSize(int64_t size);
// "%02d分%02d秒" below an hour, "%02d时%02d分%02d秒" from an hour on.
SStringW FormatElapsedTime(int seconds);
// Local time "%d/%02d/%02d %02d:%02d"; empty for 0 or a time that can't be converted.
SStringW FormatFileTime(int64_t time);

// Index of the shell's icon for a file or a folder of that name (the name need not exist).
int GetFileIconIndex(const wchar_t *name);
int GetFolderIconIndex(const wchar_t *name);

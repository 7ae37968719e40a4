#pragma once
// The result model: ordered maps from a folder key (the folder's path in the tree,
// "/" between levels) to the files of that folder. The maps hold pointers into the
// engine's two lists (listed files and found files), never copies, so the lists must
// outlive them.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/utf16_order.h"
#include "file_recovery/carve/carved_file.h"
#include "file_recovery/fs/dir_ctx.h"

typedef std::map<std::wstring, std::vector<file_entry_t *>, Utf16Less> EntryMap;
typedef std::map<std::wstring, std::vector<const carved_file_t *>, Utf16Less> FoundFileMap;

// Filled by the collector thread, read by the user-interface thread: both hold
// ResultMapMutex() for every access. The lock is never held across a sent message.
extern EntryMap g_entryMap;
extern FoundFileMap g_foundFileMap;
std::mutex &ResultMapMutex();

// The ticked files of each folder and the files shown as rows: user-interface thread
// only (the export worker reads the selection while the modal export dialog runs).
extern EntryMap g_selEntryMap;
extern FoundFileMap g_selFoundFileMap;
extern std::vector<file_entry_t *> g_shownEntries;
extern std::vector<const carved_file_t *> g_shownFoundFiles;

#define UNKNOWN_PARENT_FOLDER L"/#未知父目录#/"
#define RECYCLE_BIN_NAME L"$RECYCLE.BIN"
#define RECYCLE_BIN_DISPLAY_NAME L"回收站"
#define CARVED_FOLDER_SUFFIX L" 深度扫描结果/"

// The volume name: the device path after its last backslash ("\\.\C:" gives "C:").
std::wstring VolumeName(const char *device);
// Folder key of a listed entry (name: its full "/"-separated path, or a bare name when
// its parent is unknown).
std::wstring ListedEntryKey(const std::wstring &volume, const char *name);
// Folder key of a found file: volume + " 深度扫描结果/" + category name + "/" + extension.
std::wstring FoundFileKey(const std::wstring &volume, const char *extension);

// Empties the six containers above (the engine lists are the caller's to free).
void ClearResultModel();

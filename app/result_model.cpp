/*
 * Defines the result model's six containers and builds the folder keys that order them: a listed
 * entry by the volume name and its parent folder, a found file by the volume, category name and
 * extension. ClearResultModel empties the two shared maps under the mutex the collector also
 * takes, and the selection and shown lists without it.
 */
#include "app/result_model.h"

#include "app/ansi_text.h"
#include "app/file_type.h"

EntryMap g_entryMap;
FoundFileMap g_foundFileMap;
EntryMap g_selEntryMap;
FoundFileMap g_selFoundFileMap;
std::vector<file_entry_t *> g_shownEntries;
std::vector<const carved_file_t *> g_shownFoundFiles;

std::mutex &ResultMapMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::wstring VolumeName(const char *device)
{
    std::wstring wide = AnsiToWide(device != nullptr ? device : "");
    size_t slash = wide.rfind(L'\\');
    return slash == std::wstring::npos ? wide : wide.substr(slash + 1);
}

std::wstring ListedEntryKey(const std::wstring &volume, const char *name)
{
    std::wstring path = AnsiToWide(name != nullptr ? name : "");
    std::wstring full = !path.empty() && path[0] == L'/' ? volume + path : volume + UNKNOWN_PARENT_FOLDER + path;
    // The key is the path up to its last slash: volume "C:" with "/a/b.txt" gives "C:/a", and the
    // bare "b.txt" gives "C:/#未知父目录#".
    std::wstring key = full.substr(0, full.rfind(L'/'));
    const std::wstring recycle = RECYCLE_BIN_NAME;
    for (size_t pos = 0; (pos = key.find(recycle, pos)) != std::wstring::npos;) {
        key.replace(pos, recycle.size(), RECYCLE_BIN_DISPLAY_NAME);
        // The search resumes after the inserted display name, not inside it.
        pos += wcslen(RECYCLE_BIN_DISPLAY_NAME);
    }
    return key;
}

std::wstring FoundFileKey(const std::wstring &volume, const char *extension)
{
    std::wstring ext = AnsiToWide(extension != nullptr ? extension : "");
    return volume + CARVED_FOLDER_SUFFIX + GetFileTypeName(GetFileType(ext, CATEGORY_BY_EXTENSION)) + L"/" + ext;
}

void ClearResultModel()
{
    {
        std::lock_guard<std::mutex> lock(ResultMapMutex());
        g_entryMap.clear();
        g_foundFileMap.clear();
    }
    g_selEntryMap.clear();
    g_selFoundFileMap.clear();
    g_shownEntries.clear();
    g_shownFoundFiles.clear();
}

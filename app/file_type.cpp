/*
 * Reads the category file's sections into one extension-to-category map and answers category
 * lookups for extensions or file names from it. LoadFileTypeMap reads the file through
 * LoadFileTypeMapFile; EnsureFileTypeMapLoaded and FileTypeMapInstance run that at most once per
 * process behind a once_flag, which SetFileTypeMapForTest also consumes. The rest turns sizes,
 * durations and times into display text and asks the shell for icon indices.
 */
#include "app/file_type.h"

#include "app/ansi_text.h"
#include "platform/kit/winuser.h"
#include "platform/path.h"

#include <cstdio>
#include <ctime>
#include <cwctype>
#include <mutex>
#include <tinyxml.h>

namespace {

// Sections in the order they are read: a later section wins for an extension listed twice.
struct Section {
    const char *name;
    int category;
};
const Section kSections[] = {
    {"Graphics", FILE_CATEGORY_GRAPHICS}, {"Document", FILE_CATEGORY_DOCUMENT}, {"Compress", FILE_CATEGORY_COMPRESS},
    {"Email", FILE_CATEGORY_EMAIL},       {"Audio", FILE_CATEGORY_AUDIO},       {"Video", FILE_CATEGORY_VIDEO},
    {"Office", FILE_CATEGORY_OFFICE},     {"Other", FILE_CATEGORY_OTHER},
};

// Indexed by FileCategory value, so the order must follow the enum from FILE_CATEGORY_OTHER (0) to
// FILE_CATEGORY_OFFICE (7).
const wchar_t *const kCategoryNames[] = {L"其它", L"图像", L"文本", L"压缩", L"邮件", L"音频", L"视频", L"OFFICE文档"};

FileTypeMap g_fileTypeMap;
std::once_flag g_fileTypeMapOnce;

} // namespace

FileTypeMap LoadFileTypeMapFile(const std::string &path)
{
    FileTypeMap map;
    FILE *f = fopen(host_path(path).c_str(), "rb");
    if (f == nullptr)
        return map;
    TiXmlDocument doc;
    // Extensions are used exactly as written: no trimming of their text.
    TiXmlBase::SetCondenseWhiteSpace(false);
    bool loaded = doc.LoadFile(f, TIXML_ENCODING_UTF8);
    fclose(f);
    if (!loaded)
        return map;
    const TiXmlElement *root = doc.FirstChildElement();
    if (root == nullptr)
        return map;
    for (const Section &section : kSections) {
        const TiXmlElement *s = root->FirstChildElement(section.name);
        if (s == nullptr)
            continue;
        // NextSiblingElement() takes every following element, whatever its tag; an element without
        // a text child maps the empty extension, and an extension repeated within a section keeps
        // the last category written.
        for (const TiXmlElement *e = s->FirstChildElement("Ext"); e != nullptr; e = e->NextSiblingElement()) {
            const TiXmlNode *child = e->FirstChild();
            const TiXmlText *text = child != nullptr ? child->ToText() : nullptr;
            std::wstring ext = text != nullptr ? AnsiToWide(text->Value()) : std::wstring();
            map[ext] = section.category;
        }
    }
    return map;
}

FileTypeMap LoadFileTypeMap()
{
    return LoadFileTypeMapFile(FILE_TYPE_XML_PATH);
}

// The map is loaded once, before the threads that read it can race on it; a missing
// file is therefore looked for once per process, not at every lookup.
void EnsureFileTypeMapLoaded()
{
    std::call_once(g_fileTypeMapOnce, [] { g_fileTypeMap = LoadFileTypeMap(); });
}

const FileTypeMap &FileTypeMapInstance()
{
    EnsureFileTypeMapLoaded();
    return g_fileTypeMap;
}

void SetFileTypeMapForTest(FileTypeMap map)
{
    // The empty body marks the flag as done, so a later FileTypeMapInstance never replaces the
    // test's map with the file's.
    std::call_once(g_fileTypeMapOnce, [] {});
    g_fileTypeMap = std::move(map);
}

int GetFileType(const std::wstring &text, int how)
{
    std::wstring ext;
    // An extension is looked up unchanged, case included; a name gives what follows its last dot,
    // lower-cased, so "a.tar.GZ" looks up "gz".
    if (how == CATEGORY_BY_EXTENSION) {
        ext = text;
    } else {
        size_t dot = text.rfind(L'.');
        if (dot != std::wstring::npos)
            ext = text.substr(dot + 1);
        for (wchar_t &c : ext)
            c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    const FileTypeMap &map = FileTypeMapInstance();
    auto it = map.find(ext);
    return it == map.end() ? FILE_CATEGORY_OTHER : it->second;
}

const wchar_t *GetFileTypeName(int category)
{
    if (category < 0 || category > FILE_CATEGORY_OFFICE)
        return kCategoryNames[FILE_CATEGORY_OTHER];
    return kCategoryNames[category];
}

SStringW FormatFileSize(int64_t size)
{
    if (size < 0)
        return L"未知";
    // INT64_MAX is just under 8 EB, so the table always has a unit for the size.
    static const wchar_t *const units[] = {L"B", L"KB", L"MB", L"GB", L"TB", L"PB", L"EB"};
    const size_t last = sizeof(units) / sizeof(units[0]) - 1;
    double x = static_cast<double>(size);
    size_t unit = 0;
    // 1536 bytes: 1536 >= 1024, so x becomes 1.5 with unit 1, giving "1.50 KB"; the loop stops at
    // EB however large x stays.
    while (x >= 1024.0 && unit < last) {
        x /= 1024.0;
        unit++;
    }
    SStringW text;
    text.Format(L"%.2f %s", x, units[unit]);
    return text;
}

SStringW FormatElapsedTime(int seconds)
{
    SStringW text;
    // 3725 seconds: 3725 / 3600 = 1 hour, (3725 / 60) % 60 = 2 minutes, 3725 % 60 = 5 seconds,
    // giving "01时02分05秒".
    if (seconds < 60)
        text.Format(L"%02d分%02d秒", 0, seconds);
    else if (seconds < 3600)
        text.Format(L"%02d分%02d秒", seconds / 60, seconds % 60);
    else
        text.Format(L"%02d时%02d分%02d秒", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    return text;
}

SStringW FormatFileTime(int64_t time)
{
    if (time == 0)
        return SStringW();
    const time_t t = static_cast<time_t>(time);
    struct tm local;
    if (localtime_r(&t, &local) == nullptr)
        return SStringW();
    SStringW text;
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    text.Format(L"%d/%02d/%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min);
    return text;
}

static int shell_icon_index(const wchar_t *name, DWORD attributes)
{
    SHFILEINFOW info{};
    // SHGFI_USEFILEATTRIBUTES lets the shell choose by name and attribute without opening the
    // file; info starts zeroed, so iIcon is 0 if the call fills nothing.
    SHGetFileInfoW(name, attributes, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES);
    return info.iIcon;
}

int GetFileIconIndex(const wchar_t *name)
{
    return shell_icon_index(name, FILE_ATTRIBUTE_NORMAL);
}

int GetFolderIconIndex(const wchar_t *name)
{
    return shell_icon_index(name, FILE_ATTRIBUTE_DIRECTORY);
}

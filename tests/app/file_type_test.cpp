#include "app/file_type.h"
#include "file_recovery/formats/format_table.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <map>
#include <unistd.h>

namespace {

std::string shipped_file()
{
    return std::string(RECOVERY_SOURCE_DIR) + "/uires/xml/FileType.xml";
}

FileTypeMap map_of(const std::string &name, const std::string &xml)
{
    std::string path = testsupport::scratch_dir("filetype_" + name) + "/FileType.xml";
    testsupport::write_file(path, xml.data(), xml.size());
    return LoadFileTypeMapFile(path);
}

TEST(CategoryFile, SectionsEntriesAndPrecedence)
{
    FileTypeMap map = map_of("rules", R"(<?xml version="1.0"?>
<AnyRootName>
  <Other><Ext>both</Ext><Ext>mov</Ext></Other>
  <Graphics><Ext>JPG</Ext><Ext>both</Ext><Ext>png</Ext><Any>gif</Any></Graphics>
  <Document><Note>before the first Ext is skipped</Note><Ext>txt</Ext><Ext></Ext><Ext> spaced </Ext></Document>
  <Compress><NoExtHere>zip</NoExtHere></Compress>
  <Video><Ext>mov</Ext><Ext>mp4</Ext></Video>
  <Office><Ext>mp4</Ext></Office>
</AnyRootName>)");
    const std::map<std::wstring, int> want = {
        {L"JPG", 1}, {L"png", 1}, {L"gif", 1}, // an entry is any element after the first Ext
        {L"txt", 2}, {L"", 2},  {L" spaced ", 2}, // empty and spaced texts are kept as written
        {L"both", 0},                              // Other is read last and wins
        {L"mov", 0},  {L"mp4", 7},                 // Office comes after Video
    };
    const std::map<std::wstring, int> got(map.begin(), map.end());
    EXPECT_EQ(want, got);
}

TEST(CategoryFile, MissingOrBrokenFilesGiveAnEmptyMap)
{
    EXPECT_TRUE(LoadFileTypeMapFile("/nonexistent/FileType.xml").empty());
    EXPECT_TRUE(map_of("broken", "<Root><Graphics><Ext>jpg</Ext></Graphics>").empty());
    EXPECT_TRUE(map_of("noroot", "<?xml version=\"1.0\"?><!-- nothing -->").empty());
    EXPECT_TRUE(map_of("empty", "").empty());
}

TEST(CategoryLookup, ByExtensionAndByName)
{
    SetFileTypeMapForTest(map_of("lookup", "<R><Graphics><Ext>JPG</Ext><Ext>jpeg</Ext></Graphics>"
                                           "<Compress><Ext>gz</Ext></Compress><Other><Ext>x</Ext></Other></R>"));
    struct {
        const wchar_t *text;
        int how;
        int category;
    } cases[] = {
        {L"JPG", CATEGORY_BY_EXTENSION, 1},
        {L"jpg", CATEGORY_BY_EXTENSION, 0}, // a carved file's jpg does not find JPG
        {L"photo.jpg", CATEGORY_BY_NAME, 0}, // names are lower-cased: jpg again
        {L"PHOTO.JPEG", CATEGORY_BY_NAME, 1},
        {L"archive.tar.gz", CATEGORY_BY_NAME, 3},
        {L"README", CATEGORY_BY_NAME, 0},
        {L"gz", CATEGORY_BY_NAME, 0}, // a name without a dot has the empty extension
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.category, GetFileType(c.text, c.how)) << c.text;

    SetFileTypeMapForTest(map_of("emptyext", "<R><Document><Ext/></Document></R>"));
    EXPECT_EQ(2, GetFileType(L"README", CATEGORY_BY_NAME));
    SetFileTypeMapForTest({});
}

TEST(CategoryLookup, DisplayNames)
{
    const wchar_t *names[] = {L"其它", L"图像", L"文本", L"压缩", L"邮件", L"音频", L"视频", L"OFFICE文档"};
    for (int i = 0; i < 8; i++)
        EXPECT_STREQ(names[i], GetFileTypeName(i));
    EXPECT_STREQ(L"其它", GetFileTypeName(8));
    EXPECT_STREQ(L"其它", GetFileTypeName(-1));
}

// The shipped file: every extension in exactly one section (a second listing would
// silently move it), and the kinds the format modules give land in their category.
TEST(ShippedCategoryFile, EachExtensionOnceAndInItsCategory)
{
    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(shipped_file().c_str()));
    std::map<std::string, std::string> section_of;
    int sections = 0;
    for (const TiXmlElement *s = doc.FirstChildElement()->FirstChildElement(); s; s = s->NextSiblingElement()) {
        sections++;
        for (const TiXmlElement *e = s->FirstChildElement("Ext"); e; e = e->NextSiblingElement()) {
            ASSERT_NE(nullptr, e->GetText()) << s->Value();
            std::string ext = e->GetText();
            EXPECT_TRUE(section_of.emplace(ext, s->Value()).second)
                << ext << " in " << s->Value() << " and " << section_of[ext];
        }
    }
    EXPECT_EQ(8, sections);

    FileTypeMap map = LoadFileTypeMapFile(shipped_file());
    struct {
        const wchar_t *ext;
        int category;
    } cases[] = {
        {L"jpg", 1},  {L"png", 1},  {L"cr2", 1},   {L"nef", 1},  {L"dng", 1},  {L"arw", 1},   {L"jp2", 1},
        {L"txt", 2},  {L"html", 2}, {L"py", 2},    {L"csv", 2},  {L"xml", 2},  {L"json", 2},
        {L"zip", 3},  {L"7z", 3},   {L"deb", 3},   {L"jar", 3},  {L"tar", 3},
        {L"pst", 4},  {L"mbox", 4}, {L"emlx", 4},  {L"msg", 4},  {L"dbx", 4},
        {L"mp3", 5},  {L"wav", 5},  {L"flac", 5},  {L"m4p", 5},  {L"wma", 5},
        {L"mp4", 6},  {L"mov", 6},  {L"3gp", 6},   {L"avi", 6},  {L"m2ts", 6}, {L"wmv", 6},   {L"TiVo", 6},
        {L"doc", 7},  {L"docx", 7}, {L"xlsx", 7},  {L"odt", 7},  {L"pptx", 7}, {L"pdf", 7},   {L"sdw", 7},
        {L"exe", 0},  {L"MYI", 0},  {L"sqlite", 0}, {L"iso", 0},
        // The picture modules' kinds; their resource files (colour profiles, swatches,
        // brushes, styles, ...) are Other. The thermal-camera pictures share "sit" with
        // the StuffIt archives, listed as those.
        {L"mng", 1},  {L"jng", 1},  {L"gif", 1},   {L"bmp", 1},  {L"psd", 1},  {L"psb", 1},   {L"pcx", 1},
        {L"ico", 1},  {L"wmf", 1},  {L"emf", 1},   {L"xcf", 1},  {L"pbm", 1},  {L"pgm", 1},   {L"ppm", 1},
        {L"dpx", 1},  {L"raf", 1},  {L"mrw", 1},   {L"x3f", 1},  {L"crw", 1},  {L"raw", 1},   {L"wdp", 1},
        {L"djv", 1},  {L"fh10", 1}, {L"fh5", 1},   {L"pct", 1},  {L"psp", 1},  {L"oci", 1},   {L"wpb", 1},
        {L"xv", 1},   {L"cam", 1},  {L"rdc", 1},   {L"qkt", 1},
        {L"icc", 0},  {L"dsc", 0},  {L"ctg", 0},   {L"asl", 0},  {L"acb", 0},  {L"tpl", 0},   {L"info", 0},
        {L"ado", 0},  {L"abr", 0},  {L"csh", 0},   {L"sit", 3},
        // The audio modules' kinds: Ogg files with Theora are videos, AIFF-C is "aif".
        {L"ogg", 5},  {L"aif", 5},  {L"amr", 5},   {L"mid", 5},  {L"xm", 5},   {L"gsm", 5},   {L"dss", 5},
        {L"ogm", 6},  {L"ogv", 6},  {L"flp", 0},   {L"sib", 0},  {L"itu", 0},
    };
    for (const auto &c : cases) {
        auto it = map.find(c.ext);
        ASSERT_NE(map.end(), it) << c.ext;
        EXPECT_EQ(c.category, it->second) << c.ext;
    }
    // Every format's own extension is listed, and every one the text modules give.
    for (size_t i = 0; format_table[i] != nullptr; i++) {
        std::string ext = format_table[i]->extension;
        if (ext != "tx?" && ext != "riff") {
            EXPECT_TRUE(section_of.count(ext)) << ext;
        }
    }
    const char *const text_extensions[] = {
        // recognised by content
        "bat", "asp", "vb", "vcf", "pl", "py", "rb", "emlx", "inf", "ini", "php", "csv", "tex", "c", "jsp", "html",
        "java", "f", "ly", "h", "json", "txt",
        // known heads
        "sh", "adr", "cls", "cue", "dif", "dp", "emka", "hdr", "jad", "lyx", "m3u", "mem", "msf", "sql", "pts", "qgs",
        "ram", "reg", "rpp", "SeeNezSST", "slk", "snz", "stp", "url", "vbm", "wpl", "sessionstore.js", "mdl", "dc",
        "ers", "ics", "mbox", "pm", "rtf", "smil", "stl", "xml", "gsb", "gcs", "fst", "svg", "plist", "prproj", "sla",
        "fb2", "ttd", "xmp",
        // documents and text records
        "ps", "eps", "win", "chm", "lit", "one", "njx", "apa", "http", "vmg", "torrent",
    };
    for (const char *ext : text_extensions)
        EXPECT_TRUE(section_of.count(ext)) << ext;
    // Every kind the video and project-file modules give (header checks and the
    // movie brands); the movie and stream kinds are videos.
    const char *const video_extensions[] = {
        "mpg", "m2ts", "tod", "ts", "m2t", "mov", "mp4", "m4p", "3gp", "3g2", "jp2", "mkv", "webm", "ebml",
        "dv",  "dad",  "r3d", "TiVo", "mxf", "bim", "wnk", "asf", "wma", "wmv", "flv", "swf", "swc", "mlv",
        "rm",  "wtv",  "ifo", "ari", "veg", "fcp", "all", "als", "lso", "exs", "mus", "gp5",
    };
    for (const char *ext : video_extensions)
        EXPECT_TRUE(section_of.count(ext)) << ext;
    for (const wchar_t *ext : {L"mpg", L"m2t", L"tod", L"ts", L"3g2", L"mkv", L"webm", L"dv", L"flv", L"wtv"}) {
        auto it = map.find(ext);
        ASSERT_NE(map.end(), it) << ext;
        EXPECT_EQ(6, it->second) << ext;
    }
}

// Every kind the ZIP, compound-document, PDF, program, game-project and OpenPGP modules
// name a file (header checks and renames) has its category.
TEST(ShippedCategoryFile, KindsOfDocumentsAndArchivesAreListed)
{
    const FileTypeMap map = LoadFileTypeMapFile(shipped_file());
    const wchar_t *kinds[] = {
        // ZIP-based
        L"zip", L"odt", L"ods", L"odp", L"odg", L"sxc", L"sxd", L"sxi", L"sxw", L"ora", L"kra", L"docx", L"xlsx",
        L"pptx", L"xrns", L"sh3d", L"pages", L"jar", L"xpi", L"notebook", L"mmap", L"kmz", L"epub",
        // compound documents
        L"doc", L"xls", L"ppt", L"psmodel", L"max", L"amb", L"wps", L"p65", L"jnb", L"albm", L"xlr", L"vsd",
        L"sldprt", L"sdc", L"sda", L"sdd", L"qpw", L"sdw", L"msg", L"emb", L"dgn", L"db", L"pub", L"mdb", L"fla",
        L"wdb", L"mws", L"snt", L"camrec", L"qbb", L"tcw",
        // PDF
        L"pdf", L"ai",
        // programs, fonts, game projects and OpenPGP data named apart from their format
        L"dll", L"otf", L"woff2", L"gmd", L"pgp",
    };
    for (const wchar_t *kind : kinds)
        EXPECT_TRUE(map.count(kind)) << kind;
}

// Every kind the science and CAD modules name a file beside their formats' own
// extensions has its category.
TEST(ShippedCategoryFile, KindsOfScienceAndCadFilesAreListed)
{
    const FileTypeMap map = LoadFileTypeMapFile(shipped_file());
    for (const wchar_t *kind : {L"lwo", L"mp", L"atd", L"amt", L"att", L"cdl", L"cdd"})
        EXPECT_TRUE(map.count(kind)) << kind;
}

// Every kind the mail-store, document and database modules name a file besides their
// formats' own extensions has its category, written as the modules write it.
TEST(ShippedCategoryFile, KindsOfStoresAndDatabasesAreListed)
{
    const FileTypeMap map = LoadFileTypeMapFile(shipped_file());
    const wchar_t *kinds[] = {L"dbx", L"wab", L"qxp", L"wk4", L"frm", L"MYI", L"DB", L"fp12", L"qbw", L"ldf"};
    for (const wchar_t *kind : kinds)
        EXPECT_TRUE(map.count(kind)) << kind;
}

// Every kind the archive, disk-image and shortcut modules name a file has its category;
// EnCase segments after the first fall in Other, unlisted.
TEST(ShippedCategoryFile, KindsOfArchivesAndDiskImagesAreListed)
{
    const FileTypeMap map = LoadFileTypeMapFile(shipped_file());
    const wchar_t *kinds[] = {
        L"tar", L"gz",  L"bz2", L"xz",  L"7z",  L"rar", L"cab",  L"a",    L"deb",  L"lzh",       L"arj",
        L"rpm", L"par2", L"ace", L"lzo", L"cp_", L"dar", L"sit", L"wim",  L"dump", L"v2i",       L"fbf",
        L"bkf", L"mig", L"ext", L"fat", L"hds", L"cow", L"iso",  L"hfsp", L"vdi",  L"diskimage", L"lnk",
        L"xfs", L"e01", L"vmdk", L"tib", L"gho", L"bac", L"spf", L"luks", L"sparseimage",
    };
    for (const wchar_t *kind : kinds)
        EXPECT_TRUE(map.count(kind)) << kind;
}

// The build lays the file out in TbRec, the program's working directory.
TEST(ShippedCategoryFile, FoundInTheRunnableTree)
{
    char old[4096];
    ASSERT_NE(nullptr, getcwd(old, sizeof(old)));
    ASSERT_EQ(0, chdir((std::string(RECOVERY_BINARY_DIR) + "/dist/TbRec").c_str()));
    FileTypeMap map = LoadFileTypeMap();
    ASSERT_EQ(0, chdir(old));
    EXPECT_EQ(LoadFileTypeMapFile(shipped_file()), map);
    EXPECT_FALSE(map.empty());
}

TEST(DisplayTexts, FileSize)
{
    struct {
        int64_t size;
        const wchar_t *text;
    } cases[] = {
        {0, L"0.00 B"},
        {1023, L"1023.00 B"},
        {1024, L"1.00 KB"},
        {1048576, L"1.00 MB"},
        {1073741824, L"1.00 GB"},
        {1099511627776LL, L"1.00 TB"}, // past the four units the sizes of whole disks reach
        {1125899906842624LL, L"1.00 PB"},
        {INT64_MAX, L"8.00 EB"},
        {-1, L"未知"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(std::wstring(c.text), FormatFileSize(c.size)) << c.size;
}

TEST(DisplayTexts, ElapsedTime)
{
    struct {
        int seconds;
        const wchar_t *text;
    } cases[] = {
        {0, L"00分00秒"},     {59, L"00分59秒"},       {60, L"01分00秒"},
        {3599, L"59分59秒"},  {3600, L"01时00分00秒"}, {90061, L"25时01分01秒"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(std::wstring(c.text), FormatElapsedTime(c.seconds)) << c.seconds;
}

TEST(DisplayTexts, FileTime)
{
    const char *old = getenv("TZ");
    std::string saved = old != nullptr ? old : "";
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    EXPECT_EQ(L"", FormatFileTime(0));
    EXPECT_EQ(L"2023/11/15 06:13", FormatFileTime(1700000000));
    EXPECT_EQ(L"1970/01/01 08:00", FormatFileTime(1));
    EXPECT_EQ(L"", FormatFileTime(INT64_MAX)); // no such year
    if (old != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace

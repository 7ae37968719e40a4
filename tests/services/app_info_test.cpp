/*
 * Builds CAppInfo records against scratch configuration files while a fake disk answers the serial
 * query. The tests check the defaults, the product code and edition chosen from the [App] ids, the
 * first-start flag and the [log] record written back, and the order of variables that places the
 * configuration path. Each test that builds a record installs a FakeDiskScope first, so the serial
 * comes from the fake and not from the host; openFails makes the query fail outright. The file is
 * read back through IniReadString, so these tests also rely on its parsing.
 */
#include "services/app_info.h"
#include "services/ini_file.h"

#include "env_guard.h"
#include "fake_disk.h"
#include "file_text.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace {

// Four groups of eight lowercase hex digits joined by dashes; test 258 strips the dashes to get
// the 32-digit md5 value.
const std::regex kMachineIdShape("^[0-9a-f]{8}(-[0-9a-f]{8}){3}$");
// Editions the tests expect: kGeneral for the default pid 101 and for an eleven-digit pid,
// kUsbDrive for 102, kPhoto for 104.
const SStringW kGeneral = L"Marvik数据恢复软件";
const SStringW kUsbDrive = L"MarvikU盘数据恢复软件";
const SStringW kPhoto = L"Marvik照片恢复软件";

} // namespace

TEST(AppInfo, WithoutConfigurationTheDefaultsHoldAndNothingIsCreated)
{
    FakeDiskScope disk;
    // The serial query can't open the disk, yet the machine id still takes its full shape.
    disk.disk().openFails = true;
    std::string dir = testsupport::scratch_dir("app_info_defaults");
    // The folder under dir is never made, so the file is missing; the still-empty dir shows the
    // constructor then creates neither folder nor file.
    CAppInfo info(SStringA(dir + "\\MKRecFile\\config.ini"));

    EXPECT_EQ("101", info.pid);
    EXPECT_EQ("001", info.sid);
    EXPECT_EQ("468", info.version);
    // The code is pid, version and sid joined: "101" + "468" + "001".
    EXPECT_EQ("101468001", info.productCode);
    EXPECT_EQ("1", info.firstStart);
    EXPECT_EQ(kGeneral, info.editionName);
    EXPECT_EQ(L"V 4.6.8", info.displayVersion);
    EXPECT_EQ(0, info.updateAvailable);
    EXPECT_EQ(0, info.showAd);
    EXPECT_TRUE(std::regex_match(info.machineId, kMachineIdShape)) << info.machineId;
    EXPECT_TRUE(fs::is_empty(dir));

    // The record that stands before InitAppInfo holds the same defaults, with no I/O.
    CAppInfo before;
    EXPECT_EQ("101468001", before.productCode);
    EXPECT_EQ(kGeneral, before.editionName);
    EXPECT_EQ("1", before.firstStart);
    EXPECT_EQ(L"V 4.6.8", before.displayVersion);
}

TEST(AppInfo, ProductAndSourceIdsChooseCodeAndEdition)
{
    FakeDiskScope disk;
    disk.disk().openFails = true;
    // The pid and sid text goes into the code unchanged ("104x" gives "104x468001", yet still
    // picks kPhoto), and empty values fall back to 101 and 001. firstStart holds fsi as it stood
    // before the build.
    struct Case {
        const char *app_section;
        const char *productCode;
        SStringW edition;
        const char *firstStart;
    } cases[] = {
        {"pid = 102\n", "102468001", kUsbDrive, "1"},
        {"pid = 104\nsid = 007\n", "104468007", kPhoto, "1"},
        {"pid = 104x\n", "104x468001", kPhoto, "1"},
        {"pid = 99999999999\n", "99999999999468001", kGeneral, "1"},
        {"pid =\nsid=\n", "101468001", kGeneral, "1"},
        {"fsi = 0\n", "101468001", kGeneral, "0"},
        {"fsi = 7\n", "101468001", kGeneral, "7"},
    };
    // One file, rewritten for each case before the record reads it.
    std::string path = testsupport::scratch_dir("app_info_ids") + "/config.ini";
    for (const Case &c : cases) {
        std::string text = std::string("[App]\n") + c.app_section;
        ASSERT_TRUE(testsupport::write_file(path, text.data(), text.size()));
        // The extra parentheses keep this from parsing as a function declaration.
        CAppInfo info((SStringA(path)));
        EXPECT_EQ(c.productCode, info.productCode) << c.app_section;
        EXPECT_EQ(c.edition, info.editionName) << c.app_section;
        EXPECT_EQ(c.firstStart, info.firstStart) << c.app_section;
        // Whatever fsi held before, or if it was missing, the build leaves "1" in the file.
        EXPECT_EQ("1", IniReadString("App", "fsi", "", path)) << c.app_section;
    }
}

TEST(AppInfo, BuildingRewritesFirstStartThenRecordsTheMachine)
{
    FakeDiskScope disk;
    // Serial "ZX9876" at the default offset 48.
    fake_disk_answer(disk.disk(), "ZX9876");
    std::string path = testsupport::scratch_dir("app_info_writes") + "/config.ini";
    const std::string before = "[App]\npid = 102\nfsi = 0\n";
    ASSERT_TRUE(testsupport::write_file(path, before.data(), before.size()));

    CAppInfo info((SStringA(path)));

    std::string hex = info.machineId;
    hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
    // The [App] lines stay byte for byte except fsi, then a [log] section is appended with cpuNum,
    // hdNum and md5 in that order. hdNum is the serial with each pair of characters swapped (ZX 98
    // 76 becomes XZ 89 67), and md5 is the machine id without dashes. cpuNum is read back from the
    // file because its value depends on the host.
    EXPECT_EQ("[App]\npid = 102\nfsi = 1\n[log]\ncpuNum = " + IniReadString("log", "cpuNum", "?", path) +
                  "\nhdNum = XZ8967\nmd5 = " + hex + "\n",
              file_text(path));
    EXPECT_EQ(32u, IniReadString("log", "cpuNum", "", path).size());
    // firstStart keeps the "0" read before the file's fsi was set to 1.
    EXPECT_EQ("0", info.firstStart);
}

TEST(AppInfo, ConfigurationPathUnderTheLocalApplicationDataFolder)
{
    struct Case {
        const char *localappdata, *xdg, *home, *path;
    } cases[] = {
        {"/l/app", "/x/data", "/h", "/l/app\\MKRecFile\\config.ini"},
        {"", "/x/data", "/h", "/x/data\\MKRecFile\\config.ini"},
        {nullptr, nullptr, "/h", "/h/.local/share\\MKRecFile\\config.ini"},
        {nullptr, nullptr, nullptr, "\\MKRecFile\\config.ini"},
    };
    // LOCALAPPDATA wins when it is set and non-empty; an empty one falls through to XDG_DATA_HOME,
    // then to HOME plus "/.local/share", and with none set the path starts at the backslash.
    for (const Case &c : cases) {
        // EnvGuard puts the host's values back as each iteration ends.
        EnvGuard env({{"LOCALAPPDATA", c.localappdata}, {"XDG_DATA_HOME", c.xdg}, {"HOME", c.home}});
        EXPECT_EQ(c.path, GetConfigIniPath());
    }
}

TEST(AppInfo, InitAppInfoBuildsTheProcessRecordFromTheUsersConfiguration)
{
    FakeDiskScope disk;
    disk.disk().openFails = true;
    std::string dir = testsupport::scratch_dir("app_info_init");
    fs::create_directories(dir + "/MKRecFile");
    const std::string text = "[App]\npid = 104\nsid = 003\n";
    ASSERT_TRUE(testsupport::write_file(dir + "/MKRecFile/config.ini", text.data(), text.size()));
    EnvGuard env({{"LOCALAPPDATA", dir.c_str()}});

    InitAppInfo();
    // The stored path joins with backslashes, yet the file written with forward slashes is found
    // and rewritten.
    EXPECT_EQ(dir + "\\MKRecFile\\config.ini", g_appInfo.configPath);
    EXPECT_EQ("104468003", g_appInfo.productCode);
    EXPECT_EQ(kPhoto, g_appInfo.editionName);
    EXPECT_EQ("1", IniReadString("App", "fsi", "", dir + "/MKRecFile/config.ini"));
    EXPECT_TRUE(fs::exists(dir + "/MKRecFile/config.ini.zbk"));
    // Restores the default record so later tests don't see this one's global.
    g_appInfo = CAppInfo();
}

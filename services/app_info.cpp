/*
 * Builds the process's single CAppInfo record. The default constructor uses only compiled-in
 * values, and InitAppInfo replaces g_appInfo with a record built from config.ini in the local
 * application-data folder. Building from the file does three things: it reads sid, pid and fsi
 * through the INI helpers, rewrites fsi as 1, and computes the machine identifier, which writes
 * its inputs to the same file. The product code and edition name are then derived again from the
 * values read.
 */
#include "services/app_info.h"

#include "platform/shell_folder.h"
#include "services/ini_file.h"
#include "services/machine_id.h"

namespace {
const char kVersion[] = "468";
const wchar_t kDisplayVersion[] = L"V 4.6.8";
const char kDefaultProductId[] = "101";
const char kDefaultSourceId[] = "001";
} // namespace

CAppInfo g_appInfo;

CAppInfo::CAppInfo()
    : pid(kDefaultProductId), version(kVersion), sid(kDefaultSourceId), updateAvailable(0), firstStart("1"),
      productCode(pid + version + sid), showAd(0), displayVersion(kDisplayVersion), editionName(GetEditionName(pid))
{
}

// The members are set in this order on purpose: it is the order of the writes to
// the configuration file.
CAppInfo::CAppInfo(const SStringA &path) : CAppInfo()
{
    configPath = path;
    sid = ReadSourceId(configPath);
    pid = ReadProductId(configPath);
    updateAvailable = 0;
    firstStart = ReadFirstStartValue(configPath);
    // Recomputed because the delegated default constructor built it from the default pid and sid;
    // pid "102" with sid "001" gives "102468001".
    productCode = pid + version + sid;
    machineId = GetMachineId(configPath);
    editionName = GetEditionName(pid);
    showAd = 0;
}

void InitAppInfo()
{
    g_appInfo = CAppInfo(GetConfigIniPath());
}

SStringA GetConfigIniPath()
{
    return SStringA(platform_local_appdata_folder() + "\\MKRecFile\\config.ini");
}

SStringA ReadSourceId(const SStringA &configPath)
{
    return SStringA(IniReadString("App", "sid", kDefaultSourceId, configPath));
}

SStringA ReadProductId(const SStringA &configPath)
{
    return SStringA(IniReadString("App", "pid", kDefaultProductId, configPath));
}

SStringA ReadFirstStartValue(const SStringA &configPath)
{
    // Read before the write, so this start still reports the file's earlier value (1 when the
    // entry is missing); every later start then reads 1.
    int value = IniReadInt("App", "fsi", configPath, 1);
    IniWriteString("App", "fsi", "1", configPath);
    SStringA text;
    text.Format("%d", value);
    return text;
}

SStringW GetEditionName(const SStringA &pid)
{
    // Text that is not a number converts to 0 and gets the default name.
    switch (IniTextToInt(pid, 0)) {
    case 102:
        return L"MarvikU盘数据恢复软件";
    case 104:
        return L"Marvik照片恢复软件";
    default:
        return L"Marvik数据恢复软件";
    }
}

#pragma once
// The application's identity: where its settings live, product and version, the
// machine identifier, the edition name, and the two flags the start-up request sets.
#include "platform/kit/sstring.h"

class CAppInfo {
public:
    // The defaults that hold until InitAppInfo runs (and without config.ini): no
    // file or hardware is touched.
    CAppInfo();
    // Builds the record from the configuration file at configPath: reads "sid" and
    // "pid", reads "fsi" and rewrites it as 1, computes the machine identifier
    // (which records its inputs). The writes take effect only on an existing file.
    explicit CAppInfo(const SStringA &configPath);

    SStringA configPath;
    SStringA pid;
    SStringA version;         // "468"
    SStringA sid;
    int updateAvailable;      // set by the start-up request
    SStringA firstStart;      // "fsi" as it was before this start
    SStringA productCode;     // pid + version + sid
    SStringA machineId;
    int showAd;               // set by the start-up request
    SStringW displayVersion;  // "V 4.6.8"
    SStringW editionName;
};

// The one record of the process. Start-up calls InitAppInfo before anything reads it.
extern CAppInfo g_appInfo;
void InitAppInfo();

// The local application-data folder + "\MKRecFile\config.ini" (just the latter when
// the folder is unknown).
SStringA GetConfigIniPath();
SStringA ReadSourceId(const SStringA &configPath);        // "001" when missing or empty
SStringA ReadProductId(const SStringA &configPath);       // "101" when missing or empty
SStringA ReadFirstStartValue(const SStringA &configPath); // then writes fsi = 1
SStringW GetEditionName(const SStringA &pid);

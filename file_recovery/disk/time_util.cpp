#include "file_recovery/disk/time_util.h"

#include <ctime>

static int32_t g_time_offset = 0;

int32_t dos_datetime_to_unix(uint16_t time, uint16_t date)
{
    static const int32_t month_start[16] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 0, 0, 0, 0};
    int32_t month = (date >> 5) & 0x0f;
    int32_t day = date & 0x1f;
    int32_t year = (date >> 9) & 0x7f;
    int32_t k = (year % 4 == 0 && (month - 1 == 0 || month - 1 == 1)) ? 1 : 0;
    int32_t days = month_start[(month - 1) & 15] + day + 365 * year + year / 4 - k + 3652;
    int32_t hours = (time >> 11) & 0x1f;
    int32_t minutes = (time >> 5) & 0x3f;
    return ((days * 24 + hours) * 60 + minutes) * 60 + 2 * (time & 0x1f) + g_time_offset;
}

int32_t init_time_offset(void)
{
    tzset();
    time_t now = ::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    int32_t offset = static_cast<int32_t>(timezone);
    if (local.tm_isdst > 0)
        offset -= 3600;
    g_time_offset = offset;
    return g_time_offset;
}

int32_t get_time_offset(void)
{
    return g_time_offset;
}

int64_t ntfs_time_to_unix(uint64_t t)
{
    return (static_cast<int64_t>(t) - 116444736000000000LL) / 10000000LL;
}

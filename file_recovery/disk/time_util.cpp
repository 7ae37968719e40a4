#include "file_recovery/disk/time_util.h"

#include <ctime>

static int32_t g_time_offset = 0;

int64_t dos_datetime_to_unix(uint16_t time, uint16_t date)
{
    static const int64_t month_start[16] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 0, 0, 0, 0};
    const int64_t month = (date >> 5) & 0x0f;
    const int64_t day = date & 0x1f;
    const int64_t year = (date >> 9) & 0x7f;
    const bool january_or_february = month - 1 == 0 || month - 1 == 1;
    const int64_t k = (year % 4 == 0 && january_or_february) ? 1 : 0;
    // Every fourth year is a leap year up to 2096; 2100 (year 120) is not, so its 29
    // February, counted by year / 4, comes off once that day has passed.
    const int64_t not_2100 = (year > 120 || (year == 120 && !january_or_february)) ? 1 : 0;
    const int64_t days = month_start[(month - 1) & 15] + day + 365 * year + year / 4 - k - not_2100 + 3652;
    const int64_t hours = (time >> 11) & 0x1f;
    const int64_t minutes = (time >> 5) & 0x3f;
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
    // Unsigned on each side of 1970: no field can overflow the subtraction, and the
    // quotient of the largest one (about 1.8e12) fits.
    const uint64_t epoch = 116444736000000000ULL;
    if (t >= epoch)
        return static_cast<int64_t>((t - epoch) / 10000000ULL);
    return -static_cast<int64_t>((epoch - t) / 10000000ULL);
}

uint64_t local_time_to_unix(int year, int month, int day, int hour, int minute, int second)
{
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    const time_t t = mktime(&tm);
    return t > 0 ? static_cast<uint64_t>(t) : 0;
}

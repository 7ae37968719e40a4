#pragma once
// Time conversions of the engine.
#include <cstdint>

// FAT time and date words to seconds since 1970, plus the time offset. 64 bits: the
// dates from 2038 to 2107 that FAT can hold lie beyond a 32-bit count.
int64_t dos_datetime_to_unix(uint16_t time, uint16_t date);
// Sets the time offset to the local zone's distance from UTC (seconds west) and
// returns it; the FAT and exFAT readers call it when they open a folder context.
int32_t init_time_offset(void);
int32_t get_time_offset(void);
// Seconds since 1970 of a date and time read as local time (daylight saving as the
// zone has it then); 0 when that is not after 1970 began.
uint64_t local_time_to_unix(int year, int month, int day, int hour, int minute, int second);
// 100-ns intervals since 1601 to seconds since 1970 (truncated toward zero). Every
// 64-bit field converts without overflow, a damaged one included.
int64_t ntfs_time_to_unix(uint64_t t);

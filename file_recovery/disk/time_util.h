#pragma once
// Time conversions of the engine.
#include <cstdint>

// FAT time and date words to seconds since 1970, plus the time offset.
int32_t dos_datetime_to_unix(uint16_t time, uint16_t date);
// Sets the time offset to the local zone's distance from UTC (seconds west) and
// returns it; the FAT and exFAT readers call it when they open a folder context.
int32_t init_time_offset(void);
int32_t get_time_offset(void);
// 100-ns intervals since 1601 to seconds since 1970.
int64_t ntfs_time_to_unix(uint64_t t);

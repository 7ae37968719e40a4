#pragma once
// A recogniser's problem goes both to the screen buffer and to the log.
#include <cstdint>

void screen_and_log(uint32_t level, const char *format, ...) __attribute__((format(printf, 2, 3)));

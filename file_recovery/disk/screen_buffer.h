#pragma once
// Line buffer in which the partition readers collect their messages: 200 lines of
// 256 bytes; text past either bound is dropped with one warning.
#include <cstdint>

#define SCREEN_BUFFER_LINES 200
#define SCREEN_BUFFER_LINE_SIZE 256

int screen_buffer_add(const char *format, ...) __attribute__((format(printf, 1, 2)));
void screen_buffer_reset(void);
void screen_buffer_to_log(void);
// Read access for tests and callers that show the lines themselves.
const char *screen_buffer_line(uint32_t index);
uint32_t screen_buffer_index(void);

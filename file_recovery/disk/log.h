#pragma once
// The engine's leveled log. A call writes only when its level shares a bit with the
// mask and a stream is open; the system opens none, so most calls cost two tests.
#include <cstdint>
#include <cstdio>

enum : uint32_t {
    LOG_LEVEL_DETAIL = 1,
    LOG_LEVEL_TRACE = 2,
    LOG_LEVEL_INFO = 8,
    LOG_LEVEL_DEVICE = 16,
    LOG_LEVEL_WARNING = 64,
    LOG_LEVEL_ERROR = 128,
    LOG_LEVEL_FATAL = 512,
};

#define LOG_MASK_INITIAL 0x3feu

int log_message(uint32_t level, const char *format, ...) __attribute__((format(printf, 2, 3)));
uint32_t set_log_mask(uint32_t mask);
void flush_log(void);
uint32_t close_log(void);
FILE *open_log_file(int *error);
// Points the log at a stream the caller owns (tests); null detaches it.
void log_set_stream(FILE *stream);
void dump_hex(const void *buffer, uint32_t count);
void dump_hex_pair(const void *first, const void *second, uint32_t count);

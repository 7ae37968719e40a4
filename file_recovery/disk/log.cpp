/*
 * Keeps the log's single stream, mask and error flag as process-wide state. Every write goes
 * through log_message, which drops calls the mask filters out or that find no stream. The hex
 * dumps build each line as a string before logging it at info level. Write and close failures set
 * a sticky flag that close_log reports.
 */
#include "file_recovery/disk/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <string>

static uint32_t g_log_mask = LOG_MASK_INITIAL;
static FILE *g_log_stream = nullptr;
static uint32_t g_log_error = 0;

int log_message(uint32_t level, const char *format, ...)
{
    if ((level & g_log_mask) == 0 || g_log_stream == nullptr)
        return 0;
    va_list ap;
    va_start(ap, format);
    int res = vfprintf(g_log_stream, format, ap);
    va_end(ap);
    // A failed write is remembered until close_log, while the returned count still informs this
    // call's caller.
    if (res < 0)
        g_log_error = 1;
    return res;
}

uint32_t set_log_mask(uint32_t mask)
{
    uint32_t old = g_log_mask;
    g_log_mask = mask;
    return old;
}

void flush_log(void)
{
    fflush(g_log_stream);
}

uint32_t close_log(void)
{
    if (g_log_stream != nullptr && fclose(g_log_stream) != 0)
        g_log_error = 1;
    // The stream is forgotten even when fclose fails, and closing does not clear the error flag.
    g_log_stream = nullptr;
    return g_log_error;
}

FILE *open_log_file(int *error)
{
    // Appends to a fixed relative file name. errno is stored even on success, so it means
    // something only when the result is null.
    g_log_stream = fopen("vavivu.log", "a");
    if (error != nullptr)
        *error = errno;
    return g_log_stream;
}

void log_set_stream(FILE *stream)
{
    g_log_stream = stream;
}

// One line: "%04X " offset, hex columns of `width` bytes (a blank after every fourth),
// two blanks, then the characters.
static std::string hex_line(const uint8_t *p, uint32_t off, uint32_t count, uint32_t width, const char *pad)
{
    char tmp[16];
    std::string line;
    // For example, with width 16, count 20 and off 16, the line holds four hex pairs, then twelve
    // blank pairs, with a blank after columns 3, 7, 11 and 15, so a short last line stays aligned.
    for (uint32_t j = 0; j < width; j++) {
        if (off + j < count) {
            snprintf(tmp, sizeof(tmp), "%02x", p[off + j]);
            line += tmp;
        } else {
            line += "  ";
        }
        if (j % 4 == 3)
            line += ' ';
    }
    line += "  ";
    for (uint32_t j = 0; j < width; j++) {
        if (off + j < count) {
            uint8_t c = p[off + j];
            line += (c >= 0x20 && c <= 0x7e) ? static_cast<char>(c) : '.';
        } else {
            line += pad;
        }
    }
    return line;
}

void dump_hex(const void *buffer, uint32_t count)
{
    const uint8_t *p = static_cast<const uint8_t *>(buffer);
    for (uint32_t off = 0; off < count; off += 16)
        log_message(LOG_LEVEL_INFO, "%04X %s\n", off, hex_line(p, off, count, 16, "  ").c_str());
}

void dump_hex_pair(const void *first, const void *second, uint32_t count)
{
    const uint8_t *a = static_cast<const uint8_t *>(first);
    const uint8_t *b = static_cast<const uint8_t *>(second);
    for (uint32_t off = 0; off < count; off += 8)
        log_message(LOG_LEVEL_INFO, "%04X %s  %s\n", off, hex_line(a, off, count, 8, " ").c_str(),
                    hex_line(b, off, count, 8, " ").c_str());
}

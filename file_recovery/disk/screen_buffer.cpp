/*
 * Collects formatted text into a fixed grid of lines, where each newline closes the current line
 * and moves to the next one. screen_buffer_add formats into a temporary line and then appends it.
 * screen_buffer_to_log writes out the lines that were filled, plus the open last line if it has
 * text. screen_buffer_reset empties the grid. All of these share the line grid and the current
 * line index.
 */
#include "file_recovery/disk/screen_buffer.h"

#include "file_recovery/disk/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

static char g_screen[SCREEN_BUFFER_LINES][SCREEN_BUFFER_LINE_SIZE];
// 0..200; 201 once the overflow has been reported.
static uint32_t g_screen_index = 0;

int screen_buffer_add(const char *format, ...)
{
    char text[SCREEN_BUFFER_LINE_SIZE];
    memset(text, 0, sizeof(text));
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);

    const char *piece = text;
    while (g_screen_index < SCREEN_BUFFER_LINES) {
        const char *nl = strchr(piece, '\n');
        size_t piece_len = nl ? static_cast<size_t>(nl - piece) : strlen(piece);
        char *line = g_screen[g_screen_index];
        size_t used = strnlen(line, SCREEN_BUFFER_LINE_SIZE - 1);
        size_t room = SCREEN_BUFFER_LINE_SIZE - 1 - used;
        size_t n = piece_len < room ? piece_len : room;
        memcpy(line + used, piece, n);
        line[used + n] = '\0';
        if (nl == nullptr)
            break;
        g_screen_index++;
        if (g_screen_index < SCREEN_BUFFER_LINES)
            g_screen[g_screen_index][0] = '\0';
        piece = nl + 1;
    }
    // This is only reached the first time the index lands exactly on the limit, because the index
    // then jumps past it and the warning is not logged again.
    if (g_screen_index == SCREEN_BUFFER_LINES) {
        log_message(LOG_LEVEL_WARNING, "Buffer can't store more than %d lines.\n", SCREEN_BUFFER_LINES);
        g_screen_index = SCREEN_BUFFER_LINES + 1;
    }
    return 0;
}

void screen_buffer_reset(void)
{
    g_screen_index = 0;
    memset(g_screen, 0, sizeof(g_screen));
}

void screen_buffer_to_log(void)
{
    // After an overflow the index is 201: never read past the 200 lines.
    uint32_t lines = g_screen_index < SCREEN_BUFFER_LINES ? g_screen_index : SCREEN_BUFFER_LINES;
    // The open line at the index is written only when it holds text, so "a\nb" logs two lines
    // while "a\n" logs one.
    if (g_screen_index < SCREEN_BUFFER_LINES && g_screen[g_screen_index][0] != '\0')
        lines++;
    for (uint32_t i = 0; i < lines; i++)
        log_message(LOG_LEVEL_INFO, "%s\n", g_screen[i]);
}

const char *screen_buffer_line(uint32_t index)
{
    return index < SCREEN_BUFFER_LINES ? g_screen[index] : "";
}

uint32_t screen_buffer_index(void)
{
    return g_screen_index;
}

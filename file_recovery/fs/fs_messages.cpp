#include "file_recovery/fs/fs_messages.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/disk/screen_buffer.h"

#include <cstdarg>
#include <cstdio>

void screen_and_log(uint32_t level, const char *format, ...)
{
    char text[SCREEN_BUFFER_LINE_SIZE];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    screen_buffer_add("%s", text);
    log_message(level, "%s", text);
}

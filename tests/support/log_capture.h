#pragma once
// Captures what the engine log writes while it lives, and reads the screen buffer.
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/screen_buffer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testsupport {

struct LogCapture {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f;
    LogCapture() : f(open_memstream(&buf, &len)) { log_set_stream(f); }
    ~LogCapture()
    {
        log_set_stream(nullptr);
        fclose(f);
        free(buf);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
    std::string text()
    {
        fflush(f);
        return std::string(buf, len);
    }
};

// The screen buffer's lines joined with newlines (the current, unfinished line last).
inline std::string screen_text()
{
    std::string text;
    uint32_t n = screen_buffer_index();
    for (uint32_t i = 0; i <= n && i < SCREEN_BUFFER_LINES; i++) {
        text += screen_buffer_line(i);
        if (i < n)
            text += "\n";
    }
    return text;
}

} // namespace testsupport

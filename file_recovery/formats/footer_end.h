#pragma once
// Formats that end with a footer, on the scan road: the footer is tracked as the
// blocks pass (footer_track) and the file ends with the block where the footer and
// the line end that may follow it are both in view.
#include "file_recovery/carve/format_helpers.h"

inline int footer_track_end(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file, const uint8_t *footer,
                            uint32_t footer_length, uint64_t extra, bool line_end)
{
    footer_track(buffer, buffer_size, file, footer, footer_length, extra, line_end);
    // Two bytes past the end seen cover the longest line end (CR LF); nearer the
    // window's end, the next window finds the footer again and looks further.
    const uint64_t window_end = file->size + buffer_size / 2;
    return file->expected_size != 0 && file->expected_size <= window_end - 2 ? DC_STOP : DC_CONTINUE;
}

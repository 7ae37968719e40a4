#pragma once
// The run control of a scan: the wizard sets it, every long loop of the engine reads it.
// It lives down here so that the readers of the lower folders can honour a stop
// without knowing the scan parameters that hold it (carve/scan_params.h).
#include <atomic>
#include <cstdint>

enum RUN_CONTROL : int32_t {
    RUN_CONTROL_STOP = -1,
    RUN_CONTROL_PAUSE = 0,
    RUN_CONTROL_RUN = 1,
};

// True when the run control says stop; a loop handed no run control never stops.
inline bool run_control_stopped(const std::atomic<int32_t> *run_control)
{
    return run_control != nullptr && run_control->load() == RUN_CONTROL_STOP;
}

// True when a copy's go-on flag (the export's: 1 while it may go on) says stop; a copy
// handed none runs to its end.
inline bool copy_stopped(const std::atomic<int32_t> *keep_going)
{
    return keep_going != nullptr && keep_going->load() == 0;
}

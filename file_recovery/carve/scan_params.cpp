/*
 * Holds the shared scan parameters and options, and the run-control and phase flags read across
 * threads. A controller pauses, resumes or stops the scan through atomic operations. The scanning
 * side polls run_control_get or blocks in run_control_wait.
 */
#include "file_recovery/carve/scan_params.h"

#include <chrono>
#include <thread>

scan_params_t scan_params;
scan_options_t scan_options;

bool run_control_pause(scan_params_t *params)
{
    // Pauses only a running scan: the compare-exchange fails and returns false when the run is
    // stopped or already paused.
    int32_t expected = RUN_CONTROL_RUN;
    return params->run_control.compare_exchange_strong(expected, RUN_CONTROL_PAUSE);
}

bool run_control_resume(scan_params_t *params)
{
    int32_t expected = RUN_CONTROL_PAUSE;
    return params->run_control.compare_exchange_strong(expected, RUN_CONTROL_RUN);
}

void run_control_stop(scan_params_t *params)
{
    params->run_control.store(RUN_CONTROL_STOP);
}

void run_control_reset(scan_params_t *params)
{
    params->run_control.store(RUN_CONTROL_RUN);
}

int32_t run_control_get(const scan_params_t *params)
{
    return params->run_control.load();
}

int32_t run_control_wait(const scan_params_t *params)
{
    int32_t control = params->run_control.load();
    // Polls every 500 ms while paused and returns the first other state seen, run or stop.
    while (control == RUN_CONTROL_PAUSE) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        control = params->run_control.load();
    }
    return control;
}

void scan_phase_set(scan_params_t *params, int32_t phase)
{
    // Release and acquire pair up, so a reader that sees the new phase also sees the writes made
    // before it was set.
    params->phase.store(phase, std::memory_order_release);
}

int32_t scan_phase_get(const scan_params_t *params)
{
    return params->phase.load(std::memory_order_acquire);
}

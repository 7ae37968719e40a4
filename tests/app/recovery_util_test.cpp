/*
 * Checks the helpers that reset and steer the global scan_params and scan_options.
 * ResetRecoveryState must restore the scan fields and options while leaving the disk, partition,
 * status and file count as they were. Pause may move run control only from run, and resume only
 * from pause. format_enable_reset_defaults sets each entry's enabled flag from its descriptor and
 * stops at the null terminator.
 */
#include "app/recovery_util.h"

#include <gtest/gtest.h>

namespace {

TEST(RecoveryState, ResetGivesAFreshStartAndKeepsTheRest)
{
    disk_dev_t disk{};
    part_rec_t part{};
    char folder[] = "/tmp/out";
    char cursor[] = ",10";
    scan_params.disk = &disk;
    scan_params.partition = &part;
    scan_params.command_cursor = cursor;
    scan_params.output_folder = folder;
    scan_params.blocksize = 4096;
    scan_params.offset = 123456;
    scan_params.recovery_mode = 3;
    scan_params.status = 4;
    scan_params.file_count = 9;
    scan_params.progress_base = 77;
    // Done phase and a stop are set first, so the expectations below can only pass if the reset
    // actually writes the listing phase and the run state.
    scan_phase_set(&scan_params, SCAN_PHASE_DONE);
    run_control_stop(&scan_params);
    // Each option is set to the opposite of what the reset should leave, and enable_list is null,
    // so every expectation on scan_options proves a write.
    scan_options = scan_options_t{0, 1, 1, 1, 1, 2, nullptr};

    ResetRecoveryState();

    // The mode set to 3 above comes back as 1.
    EXPECT_EQ(1u, scan_params.recovery_mode);
    EXPECT_EQ(SCAN_PHASE_LISTING, scan_phase_get(&scan_params));
    EXPECT_EQ(RUN_CONTROL_RUN, run_control_get(&scan_params));
    EXPECT_EQ(0u, scan_params.blocksize);
    EXPECT_EQ(0u, scan_params.offset.load());
    EXPECT_EQ(0u, scan_params.progress_base);
    EXPECT_EQ(nullptr, scan_params.command_cursor);
    EXPECT_EQ(nullptr, scan_params.output_folder);
    EXPECT_EQ(1, scan_options.paranoid);
    EXPECT_EQ(0, scan_options.keep_corrupted_file + scan_options.mode_ext2 + scan_options.expert +
                     scan_options.lowmem + scan_options.verbose);
    EXPECT_EQ(format_enable_list, scan_options.enable_list);
    // Not part of the reset.
    EXPECT_EQ(&disk, scan_params.disk);
    EXPECT_EQ(&part, scan_params.partition);
    EXPECT_EQ(4u, scan_params.status);
    EXPECT_EQ(9u, scan_params.file_count);
    // The disk and partition point at locals of this test, so they are cleared before the global
    // outlives them.
    scan_params.disk = nullptr;
    scan_params.partition = nullptr;
}

// Pause and resume never undo a stop.
TEST(RecoveryState, RunControlTransitions)
{
    struct {
        int32_t before;
        bool (*op)(scan_params_t *);
        bool result;
        int32_t after;
    } cases[] = {
        {RUN_CONTROL_RUN, run_control_pause, true, RUN_CONTROL_PAUSE},
        {RUN_CONTROL_PAUSE, run_control_pause, false, RUN_CONTROL_PAUSE}, // the user had paused
        {RUN_CONTROL_STOP, run_control_pause, false, RUN_CONTROL_STOP},
        {RUN_CONTROL_PAUSE, run_control_resume, true, RUN_CONTROL_RUN},
        {RUN_CONTROL_STOP, run_control_resume, false, RUN_CONTROL_STOP},
        {RUN_CONTROL_RUN, run_control_resume, false, RUN_CONTROL_RUN},
    };
    for (auto &c : cases) {
        scan_params.run_control = c.before;
        // Streaming the before-state names the failing case when a row of the table breaks.
        EXPECT_EQ(c.result, c.op(&scan_params)) << c.before;
        EXPECT_EQ(c.after, run_control_get(&scan_params)) << c.before;
    }
    run_control_stop(&scan_params);
    EXPECT_EQ(RUN_CONTROL_STOP, run_control_get(&scan_params));
    run_control_reset(&scan_params);
    EXPECT_EQ(RUN_CONTROL_RUN, run_control_get(&scan_params));
}

TEST(RecoveryState, EnableListDefaults)
{
    // The list ends with a null descriptor whatever the table holds so far.
    size_t n = 0;
    // The loop stops at the first null descriptor; ASSERT_LE then requires that terminator to lie
    // at index FORMAT_TABLE_SIZE or earlier.
    while (n <= FORMAT_TABLE_SIZE && format_enable_list[n].descriptor != nullptr)
        n++;
    ASSERT_LE(n, FORMAT_TABLE_SIZE);
    format_desc_t on{"a", "", 0, 0, 1, 1, nullptr};
    format_desc_t off{"b", "", 0, 0, 1, 0, nullptr};
    // The third entry is the terminator: enabled 1 with a null descriptor, so any write to it
    // would show.
    format_enable_t list[] = {{0, &on}, {1, &off}, {1, nullptr}};
    format_enable_reset_defaults(list);
    EXPECT_EQ(1u, list[0].enabled);
    EXPECT_EQ(0u, list[1].enabled);
    EXPECT_EQ(1u, list[2].enabled); // the terminator is left alone
}

} // namespace

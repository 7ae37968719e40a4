// Compiled into every test program: the sanitizer and GUI defaults the tests need,
// so a test runs the same from ctest, from a shell or under a debugger.
#include <cstdlib>

extern "C" const char *__asan_default_options()
{
    // Tests drive the allocation-failure path with impossible sizes.
    return "allocator_may_return_null=1:detect_stack_use_after_return=1";
}

extern "C" const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

extern "C" const char *__tsan_default_options()
{
    // Qt is not built with the sanitizer: what its own threads do inside it (memory
    // calls from its code) is not ours to judge; every access of ours still is.
    return "halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1";
}

extern "C" const char *__lsan_default_suppressions()
{
    // Leaks inside system libraries the GUI tests load.
    return "leak:libfontconfig\nleak:libdbus\n";
}

namespace {
struct GuiDefaults {
    GuiDefaults() { setenv("QT_QPA_PLATFORM", "offscreen", 0); }
} gui_defaults;
} // namespace

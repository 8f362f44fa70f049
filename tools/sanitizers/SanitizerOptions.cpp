// Default options of the sanitizers in every test program, so a test run straight from the
// shell is checked as under CTest: leaks are looked for, the first error ends the program, and
// the suppressions files beside this file (reports from inside system libraries only) apply.
// Options in the environment (ASAN_OPTIONS, ...) are added to these. Without a sanitizer
// these functions are never called.
#define SALD_SANITIZER_HOOK extern "C" __attribute__((used, visibility("default"))) const char*

SALD_SANITIZER_HOOK __asan_default_options() {
    return "detect_leaks=1:max_allocation_size_mb=1024";
}
SALD_SANITIZER_HOOK __lsan_default_options() {
    return "suppressions=" SALD_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
SALD_SANITIZER_HOOK __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}
SALD_SANITIZER_HOOK __tsan_default_options() {
    return "halt_on_error=1:second_deadlock_stack=1:suppressions=" SALD_TSAN_SUPPRESSIONS;
}

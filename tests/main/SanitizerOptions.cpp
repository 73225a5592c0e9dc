// Defaults of the sanitizers for every test and fuzz program: stop at the first report, show a
// stack for undefined behaviour. Options in the environment still win.
//
// AddressSanitizer does not follow the thread-local blocks of loaded libraries
// (intercept_tls_get_addr=0): Clang 14's tracking of them misreads some of glibc 2.36's, and the
// leak checker then scans a range of garbage at exit and dies ("Tracer caught signal 11"), as a
// process that has made Mesa's OpenGL context current may, depending on what ran before. Without
// them the leak checker has fewer roots: it can report more, never less.
extern "C" {
const char* __asan_default_options()
{
    return "detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:"
           "intercept_tls_get_addr=0";
}
const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
const char* __tsan_default_options()
{
    return "halt_on_error=1:second_deadlock_stack=1";
}
// Suppressions by library, never by the engine's own functions.
// OpenAL Soft hands data between its own threads through lock-free rings that ThreadSanitizer
// cannot see in an uninstrumented library; what it copies there is never the engine's memory.
// Mesa's software rasterizer (llvmpipe, inside the DRI driver that the OpenGL back end's headless
// EGL context loads) is not instrumented either: its worker threads and the driver's own locks
// hand data to one another in ways ThreadSanitizer only half sees, and it reports races and
// destroyed locked mutexes wholly inside the driver (for example while the driver's threads
// finish a frame that the back end reads back).
const char* __tsan_default_suppressions()
{
    return "called_from_lib:libopenal.so.1\n"
           "called_from_lib:swrast_dri.so\n"
           "race:swrast_dri.so\n"
           "mutex:swrast_dri.so\n";
}
}

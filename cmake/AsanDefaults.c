/* Options every program of the sanitizer build starts with (ASAN_OPTIONS adds to them).
 *
 * external_symbolizer_path (clang builds): the symbolizer of the compiler's release, which the
 * runtime would otherwise look for on the PATH.
 *
 * intercept_tls_get_addr=0: the runtime's __tls_get_addr interceptor of this compiler generation
 * takes a dynamic TLS block whose start lies at a certain page offset for the block header of very
 * old C libraries and reads the two words before it as the block's place and size; the leak check
 * at exit then scans that made-up range and its tracer dies with a segmentation fault. Which block
 * lands there depends on the allocator's layout, so programs that load modules with thread-local
 * variables (the window host, the components) failed or passed by chance. */
#ifdef KRV_LLVM_SYMBOLIZER
#define KRV_SYMBOLIZER_OPTION ":external_symbolizer_path=" KRV_LLVM_SYMBOLIZER
#else
#define KRV_SYMBOLIZER_OPTION ""
#endif

const char* __asan_default_options(void);
const char* __asan_default_options(void) { return "intercept_tls_get_addr=0" KRV_SYMBOLIZER_OPTION; }

/* The system's font library keeps its configuration for the life of the process and frees it with
 * nothing holding it, and on a display the message bus library keeps a connection buffer the same
 * way. Programs with windows bring them in through the window layer, modules of it too late to
 * tell the leak checker, so every program does. */
const char* __lsan_default_suppressions(void);
const char* __lsan_default_suppressions(void) { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

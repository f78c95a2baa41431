/* Options every program of the sanitizer build starts with (ASAN_OPTIONS adds to them).
 *
 * intercept_tls_get_addr=0: the runtime's __tls_get_addr interceptor of this compiler generation
 * takes a dynamic TLS block whose start lies at a certain page offset for the block header of very
 * old C libraries and reads the two words before it as the block's place and size; the leak check
 * at exit then scans that made-up range and its tracer dies with a segmentation fault. Which block
 * lands there depends on the allocator's layout, so programs that load modules with thread-local
 * variables (the window host, the components) failed or passed by chance. */
const char* __asan_default_options(void);
const char* __asan_default_options(void) { return "intercept_tls_get_addr=0"; }

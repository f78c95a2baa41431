#include <gtest/gtest.h>

#include <cstdlib>

// The test build runs with AddressSanitizer: an out-of-bounds read must be caught, not pass silently.
#if defined(__SANITIZE_ADDRESS__)
TEST(SanitizerDeathTest, OutOfBoundsReadIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        volatile char* p = static_cast<char*>(std::malloc(8));
        volatile char c = p[8];
        (void)c;
        std::free(const_cast<char*>(p));
      },
      "heap-buffer-overflow");
}
#else
TEST(SanitizerDeathTest, OutOfBoundsReadIsCaught) { GTEST_SKIP() << "built without AddressSanitizer"; }
#endif

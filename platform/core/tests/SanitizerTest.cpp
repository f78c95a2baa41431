#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

// The sanitizer build (KRV_SANITIZE) runs with AddressSanitizer and UndefinedBehaviorSanitizer: an
// out-of-bounds read and a signed overflow must each end the process with the runtime's report.
// A build configured for them that lost them (a flag dropped, another compiler) fails here; a
// build without them does not compile these cases.
#if defined(KRV_SANITIZER_BUILD)

// What the compiler says of its address sanitizer: clang answers __has_feature, g++ defines
// __SANITIZE_ADDRESS__.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KRV_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KRV_ADDRESS_SANITIZER 1
#endif

TEST(SanitizerDeathTest, CompilerBuildsWithTheAddressSanitizer) {
#if defined(KRV_ADDRESS_SANITIZER)
  SUCCEED();
#else
  ADD_FAILURE() << "the sanitizer build was compiled without AddressSanitizer";
#endif
}

TEST(SanitizerDeathTest, OutOfBoundsReadIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        volatile char* p = static_cast<char*>(std::malloc(8));
        volatile char c = p[8];
        (void)c;
        std::free(const_cast<char*>(p));
      },
      "ERROR: AddressSanitizer: heap-buffer-overflow");
}

TEST(SanitizerDeathTest, SignedOverflowIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        volatile int big = INT_MAX;
        volatile int sum = big + 1;
        (void)sum;
      },
      "runtime error: signed integer overflow");
}

#endif

// A program that makes a sanitizer report on purpose, for the test of the test bench's reading of
// its children's reports (ChildReportTest.cpp):
//   krv_report_on_purpose overflow    reads past a heap block
//   krv_report_on_purpose undefined   overflows a signed integer
//   krv_report_on_purpose through     runs itself with "overflow" and ends with 0 whatever it did,
//                                     as a program that starts a server and does not watch it
//   krv_report_on_purpose clean       ends with 0, no report
#include <spawn.h>
#include <sys/wait.h>

#include <climits>
#include <cstdlib>
#include <cstring>

extern char** environ;

int main(int argc, char** argv) {
  const char* what = argc > 1 ? argv[1] : "";
  if (std::strcmp(what, "overflow") == 0) {
    volatile char* block = static_cast<char*>(std::malloc(8));
    volatile char past = block[8];
    std::free(const_cast<char*>(block));
    return past;
  }
  if (std::strcmp(what, "undefined") == 0) {
    volatile int big = INT_MAX;
    volatile int sum = big + argc;
    return sum == 0;
  }
  if (std::strcmp(what, "through") == 0) {
    char overflow[] = "overflow";
    char* args[] = {argv[0], overflow, nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, args, environ) != 0) return 2;
    int status = 0;
    waitpid(child, &status, 0);
    return 0;
  }
  return std::strcmp(what, "clean") == 0 ? 0 : 2;
}

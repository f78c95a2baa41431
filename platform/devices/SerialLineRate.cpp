// Line rates outside the classic termios table, set through the kernel's termios2 request with a
// rate of its own (BOTHER). Kept apart: the kernel's terminal header does not mix with the C
// library's <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "platform/core/Types.h"

namespace platform::devices {

// Sets both directions of the open terminal fd to baud; 0 or the errno of the failed request.
int SetSerialLineAnyRate(int fd, DWORD baud) {
  struct termios2 settings {};
  if (::ioctl(fd, TCGETS2, &settings) != 0) return errno;
  settings.c_cflag &= ~CBAUD;
  settings.c_cflag |= BOTHER;
  settings.c_cflag &= ~(CBAUD << IBSHIFT);
  settings.c_cflag |= BOTHER << IBSHIFT;
  settings.c_ispeed = baud;
  settings.c_ospeed = baud;
  if (::ioctl(fd, TCSETS2, &settings) != 0) return errno;
  return 0;
}

}  // namespace platform::devices

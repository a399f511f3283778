// Arbitrary serial speeds through termios2; kept apart because <asm/termbits.h> clashes with <termios.h>.
#include "platform/linux/uSerialBaud.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace zel::platform::linux_detail {

bool SetCustomBaudRate(int fd, uint32_t rate) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  tio.c_cflag &= ~CBAUD;
  tio.c_cflag |= BOTHER;
  tio.c_cflag &= ~(CBAUD << IBSHIFT);
  tio.c_cflag |= BOTHER << IBSHIFT;
  tio.c_ispeed = rate;
  tio.c_ospeed = rate;
  return ioctl(fd, TCSETS2, &tio) == 0;
}

}  // namespace zel::platform::linux_detail

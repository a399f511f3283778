// Serial speeds outside the classic Bxxx table (such as the 14400 baud of a printer's loader).
#pragma once
#include <cstdint>

namespace zel::platform::linux_detail {

// Sets input and output speed of the open terminal `fd` to `rate` baud with the kernel's arbitrary-speed
// interface. False when the driver refuses it.
bool SetCustomBaudRate(int fd, uint32_t rate);

}  // namespace zel::platform::linux_detail

// The text form of random GUIDs, shared by the backends (the random bytes are each system's own).
#include <cstdio>

#include "platform/uOsSystem.h"

namespace zel::platform {

std::string RandomGuidText(const unsigned char (&random)[16]) {
  unsigned char b[16];
  for (int i = 0; i < 16; ++i) b[i] = random[i];
  b[6] = (b[6] & 0x0F) | 0x40;  // version 4
  b[8] = (b[8] & 0x3F) | 0x80;  // variant 1
  char out[37];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

}  // namespace zel::platform

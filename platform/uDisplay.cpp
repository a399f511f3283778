// Gamma ramp resampling between the software's 256-entry ramp and a display's own ramp size.
#include <cmath>

#include "platform/uDisplay.h"

namespace zel::platform {

std::vector<uint16_t> ResampleGammaChannel(const std::vector<uint16_t>& channel, size_t size) {
  std::vector<uint16_t> out;
  if (channel.empty() || size == 0) return out;
  if (channel.size() == size) return channel;
  out.resize(size);
  const size_t last = channel.size() - 1;
  for (size_t j = 0; j < size; ++j) {
    // Position of entry j on the source ramp; both ramps span the same input range.
    double pos = size == 1 ? 0.0 : static_cast<double>(j) * static_cast<double>(last) / static_cast<double>(size - 1);
    size_t lo = static_cast<size_t>(pos);
    if (lo >= last) {
      out[j] = channel[last];
      continue;
    }
    double frac = pos - static_cast<double>(lo);
    double v = channel[lo] + (static_cast<double>(channel[lo + 1]) - channel[lo]) * frac;
    out[j] = static_cast<uint16_t>(std::lround(v));
  }
  return out;
}

}  // namespace zel::platform

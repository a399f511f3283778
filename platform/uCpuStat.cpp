// Processor load from two samples of cumulative times.
#include "platform/uCpuStat.h"

#include <cmath>

namespace zel::platform {

int CpuLoadPercent(const TCpuTimes& before, const TCpuTimes& after) {
  if (after.Total <= before.Total || after.Busy < before.Busy) return 0;
  double busy = static_cast<double>(after.Busy - before.Busy);
  double total = static_cast<double>(after.Total - before.Total);
  double load = std::lround(100.0 * busy / total);
  return static_cast<int>(load > 100 ? 100 : load);
}

}  // namespace zel::platform

// Processor figures of the kernel: cumulative busy and total time (for the load in percent) and the
// processor temperature where a thermal sensor exists.
#pragma once
#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace zel::platform {

struct TCpuTimes {
  uint64_t Busy = 0;   // every state but idle and iowait, in clock ticks since boot
  uint64_t Total = 0;
};

// The aggregate "cpu" line of `statFile`; nullopt when the file has none. Throws std::runtime_error when the
// file cannot be read.
std::optional<TCpuTimes> ReadCpuTimes(const std::string& statFile = "/proc/stat");
// The same over the text of such a file.
std::optional<TCpuTimes> ParseCpuTimes(std::istream& statText);

// Load in percent between two samples, rounded to a whole number; 0 when no time passed.
int CpuLoadPercent(const TCpuTimes& before, const TCpuTimes& after);

// Whole degrees Celsius of the processor's thermal zone under `thermalRoot`: the first zone (in number order)
// whose type names the processor ("cpu", "pkg", "soc", "core"), else the first readable zone. nullopt when the
// machine has no readable zone.
std::optional<int> ReadCpuTemperature(const std::string& thermalRoot = "/sys/class/thermal");

}  // namespace zel::platform

// Processor figures of the system: its own load figure where it keeps one, else cumulative busy and total time
// (for the load in percent), and the processor temperature where a thermal sensor is read.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace zel::platform {

struct TCpuTimes {
  uint64_t Busy = 0;   // every state but idle and iowait, in clock ticks since boot
  uint64_t Total = 0;
};

// The times of all processors together, from `source`: another record of the system's kind to read (tests);
// empty: the machine's own. nullopt when the record holds no such figures. Throws std::runtime_error when it
// cannot be read.
std::optional<TCpuTimes> ReadCpuTimes(const std::string& source = {});

// The load in percent as the system itself reports it, where it keeps such a figure: the mean of the
// processors' current load, -1 when the system lists no processor. nullopt where the system keeps none (the
// load then comes from two samples of ReadCpuTimes). Throws std::runtime_error when the system cannot be asked.
std::optional<double> ReadProcessorLoad();

// Load in percent between two samples, rounded to a whole number; 0 when no time passed.
int CpuLoadPercent(const TCpuTimes& before, const TCpuTimes& after);

// Whole degrees Celsius of the processor's thermal sensor: the first sensor (in number order) whose type names
// the processor ("cpu", "pkg", "soc", "core"), else the first readable one. `source` names another folder of
// sensors laid out as the system's own (tests); empty: the machine's own. nullopt when there is no readable
// sensor, or where the system offers no sensor to programs.
std::optional<int> ReadCpuTemperature(const std::string& source = {});

}  // namespace zel::platform

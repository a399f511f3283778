// Readers of the kernel's text files under /proc, kept apart from their use so that tests and fuzz targets
// can give them any text.
#pragma once
#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <string>

#include "platform/uChildProcess.h"
#include "platform/uCpuStat.h"

namespace zel::platform {

// The aggregate "cpu" line of a /proc/stat text; nullopt when it has none.
std::optional<TCpuTimes> ParseCpuTimes(std::istream& statText);
// The figure in KiB of `key` (with its colon, "MemTotal:") in a /proc/meminfo text; 0 when missing.
uint64_t ParseMemInfoKiB(std::istream& meminfo, const std::string& key);
// Default gateways per interface (dotted) from the text of the kernel's IPv4 routing table, /proc/net/route.
std::map<std::string, std::string> ParseDefaultGateways(std::istream& route);
// One line of /proc/<pid>/stat (or /proc/<pid>/task/<tid>/stat); `ticksPerSecond` and `pageBytes` convert the
// kernel's units. nullopt when malformed.
std::optional<TProcStat> ParseProcStat(const std::string& line, long ticksPerSecond, long pageBytes);

}  // namespace zel::platform

// Day names of the log folders and day files: "YYYY_MM_DD".
#pragma once
#include <ctime>
#include <string_view>

namespace zel {

// Reads a day name, a four-digit year, a month and a day of one or two digits joined by '_' and nothing else
// ("2024_05_01", "2024_5_1"), as that day's local midnight. False for any other text and for a day the
// calendar does not have ("2023_02_29").
bool ParseDayName(std::string_view text, std::time_t& midnight);

}  // namespace zel

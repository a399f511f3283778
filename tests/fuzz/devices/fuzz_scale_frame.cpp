// Fuzz target: the weighing module's weight frames as the module callback delivers them, through the driver's
// frame handling (TZELCS1::HandleFrame) and the decimal parser under it (ParseDecimal, ScaledDecimal).
// Input: lines; each line is one frame text, the first byte of the input picks the gram reading W and the
// driver's unit mode. Every field is also scaled on its own at every precision the driver uses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "devices/uDecimal.h"
#include "devices/uScaleCs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zel::TZELCS1* scale = new zel::TZELCS1(zel::TScalesApi{});
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  scale->FUnitOfG = mode & 1;
  scale->FAPPTare = (mode & 2) ? 100 : 0;
  const int32_t weight = static_cast<int32_t>(mode) * 37 - 4000;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string frame(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    scale->HandleFrame(frame.c_str(), weight);
    size_t start = 0;
    for (;;) {
      size_t comma = frame.find(',', start);
      std::string_view field = std::string_view(frame).substr(start, comma == std::string::npos ? std::string::npos
                                                                                                 : comma - start);
      const bool number = zel::ParseDecimal(field).has_value();
      for (int decimals : {0, 3, 4})
        if (zel::ScaledDecimal(field, decimals).has_value() != number) __builtin_trap();
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  zel::TScaleWeightInfo info;
  scale->geTScaleWeightInfo(info, true);
  return 0;
}

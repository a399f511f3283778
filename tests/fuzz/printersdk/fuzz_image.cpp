// Fuzz target: image files handed to the printer library for printing, through its decoder (DecodeImage) and
// the conversion to a printer raster (bmptodata).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "printersdk/uRaster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::printersdk::TImage image;
  if (!zel::printersdk::DecodeImage(data, size, image)) return 0;
  if (image.Rgb.size() != static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height) * 3) __builtin_trap();
  std::vector<uint8_t> raster;
  int width = zel::printersdk::bmptodata(image, raster);
  if (width % 8 != 0 || raster.size() != static_cast<size_t>(width / 8) * static_cast<size_t>(image.Height))
    __builtin_trap();
  return 0;
}

// Shared helpers of the printer library's integration tests.
#include "uSdkFixture.h"

#include <fstream>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#include "tests/support/uBuildPaths.h"

namespace zel::test {
namespace fs = std::filesystem;

void WritePng(const fs::path& file, int w, int h, bool (*black)(int x, int y)) {
  std::vector<uint8_t> px(static_cast<size_t>(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[static_cast<size_t>(y * w + x)] = black(x, y) ? 0 : 255;
  ASSERT_TRUE(stbi_write_png(file.string().c_str(), w, h, 1, px.data(), w));
}

void TSdkFixture::Load(const std::string& ini) {
  fs::create_directories(Tmp / "ZELTempLog");
  fs::create_directories(Tmp / "sys");
  Tmp.Write("zelprintersdkconfig.ini", ini + "\n[Usb]\nSysfsRoot=" + SysfsRoot() + "\n[Sdk]\nCodePage=UTF-8\n");
  fs::current_path(Tmp.Path());
  ASSERT_TRUE(FLib.Load(zel::test::BuiltFile("PRINTERSDK_SO"))) << FLib.Error();
  std::string missing;
  ASSERT_TRUE(Api.Bind(FLib, &missing)) << missing;
}

void TSdkFixture::TearDown() {
  if (FLib.Loaded()) {
    FLib.Unload();
    // A library that stayed resident would not run its load-time sequence for the next test.
    EXPECT_FALSE(platform::TDynLib::IsResident(zel::test::BuiltFile("PRINTERSDK_SO")));
  }
  fs::current_path(FOldCwd);
}

std::string TSdkFixture::LogText() const {
  std::string all;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Tmp / "ZELTempLog", ec)) {
    std::ifstream in(e.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

}  // namespace zel::test

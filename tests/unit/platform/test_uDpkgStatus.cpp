// The package database reader behind the installed-application list.
#include "platform/linux/uDpkgStatus.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zel::platform {
namespace {

TEST(DpkgStatus, LastParagraphWithoutTrailingBlankLineAndCrLf) {
  std::istringstream in("Package: a\r\nStatus: install ok installed\r\nVersion: 1\r\n\r\nPackage: b\nStatus: install ok installed\n");
  std::vector<TInstalledApp> apps;
  ParseDpkgStatus(in, apps);
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].Version, "1");
  EXPECT_EQ(apps[1].Name, "b");
}

}  // namespace
}  // namespace zel::platform

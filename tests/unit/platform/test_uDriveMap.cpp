// Windows drive paths and serial port names mapped to this machine.
#include "platform/uDriveMap.h"

#include <gtest/gtest.h>

using namespace zel::platform;

TEST(DriveMap, TranslatesDrivePaths) {
  TDriveMap m;
  m.Set('C', "/");
  m.Set('d', "/data/d");
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"D:\\zelWinCloudDownload\\", "/data/d/zelWinCloudDownload/"},
      {"d:\\a\\b.txt", "/data/d/a/b.txt"},
      {"C:\\Windows", "/Windows"},
      {"E:\\x", ""},                // unmapped drive
      {"D:\\a\\..\\..\\etc", ""},   // leaving the drive folder
      {"rel\\path", "rel/path"},
  };
  for (auto& c : cases) EXPECT_EQ(m.Translate(c.in), c.out) << c.in;
  EXPECT_EQ(m.Letters(), (std::vector<char>{'C', 'D'}));
}

TEST(PortMap, DefaultsAndOverrides) {
  TPortMap p;
  EXPECT_EQ(p.Device("COM1"), "/dev/ttyS0");
  EXPECT_EQ(p.Device("COM6"), "/dev/ttyS5");
  EXPECT_EQ(p.Device("/dev/ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(p.Device("COM999999999"), "/dev/ttyS999999998");
  EXPECT_EQ(p.Device("COM99999999999"), "COM99999999999");  // no port of a number that large
  EXPECT_EQ(p.Device("COM0"), "COM0");
  p.Set("com6", "/dev/pts/3");
  EXPECT_EQ(p.Device("COM6"), "/dev/pts/3");
}

// The library's settings file.
#include "printersdk/uSdkConfig.h"

#include <gtest/gtest.h>

#include "tests/support/uTempDir.h"

using namespace zel::printersdk;

TEST(SdkConfig, MissingFileGivesDefaults) {
  TSdkConfig c = TSdkConfig::Load("/nonexistent/zelprintersdkconfig.ini");
  EXPECT_EQ(c.LabelModeName, "");
  EXPECT_EQ(c.LabelBaudRate, 115200);
  EXPECT_EQ(c.PosModeName, "");
  EXPECT_FALSE(c.PosStatusForm);
  EXPECT_EQ(c.SysfsRoot, "") << "the system's own device records";
  EXPECT_EQ(c.Ports.Device("COM3"), "/dev/ttyS2");
}

TEST(SdkConfig, SectionsKeysAndPortMap) {
  zel::test::TTempDir tmp;
  tmp.Write("zelprintersdkconfig.ini",
            "\xEF\xBB\xBF; printers of this terminal\r\n"
            "[label]\r\nmodename = COM4 \r\nBaudRate=9600\r\n"
            "[Pos]\r\nModeName=/dev/usb/lp3\r\nStatusForm=1\r\n"
            "[Ports]\r\nCOM4=/dev/ttyUSB0\r\ncom6=/tmp/pty6\r\n"
            "[Usb]\r\nSysfsRoot=/tmp/sys\r\n");
  TSdkConfig c = TSdkConfig::Load(tmp / "zelprintersdkconfig.ini");
  EXPECT_EQ(c.LabelModeName, "COM4");
  EXPECT_EQ(c.LabelBaudRate, 9600);
  EXPECT_EQ(c.PosModeName, "/dev/usb/lp3");
  EXPECT_TRUE(c.PosStatusForm);
  EXPECT_EQ(c.Ports.Device("COM4"), "/dev/ttyUSB0");
  EXPECT_EQ(c.Ports.Device("COM6"), "/tmp/pty6");
  EXPECT_EQ(c.Ports.Device("COM1"), "/dev/ttyS0");
  EXPECT_EQ(c.SysfsRoot, "/tmp/sys");
}

TEST(SdkConfig, ProfileIntegers) {
  TProfile p;
  p.LoadText("[a]\nx=12\ny=zz\nz=$1F\nw=0x10\nv=-3\nu=\n");
  EXPECT_EQ(p.ReadInteger("a", "x", 1), 12);
  EXPECT_EQ(p.ReadInteger("a", "y", 1), 1);
  EXPECT_EQ(p.ReadInteger("a", "z", 1), 31);
  EXPECT_EQ(p.ReadInteger("a", "w", 1), 16);
  EXPECT_EQ(p.ReadInteger("a", "v", 1), -3);
  EXPECT_EQ(p.ReadInteger("a", "u", 7), 7);
  EXPECT_EQ(p.ReadInteger("b", "x", 5), 5);
}

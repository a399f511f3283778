// USB printer discovery on a fake sysfs tree, and the choice of each link's device.
#include "printersdk/usbdriver.h"

#include <gtest/gtest.h>

#include "tests/support/uTempDir.h"

using namespace zel::printersdk;
namespace fs = std::filesystem;

namespace {

// Builds devices/<usb>/<if>/usbmisc/<lp> with its ids and a class/usbmisc/<lp> link, as the kernel does.
void AddPrinter(const zel::test::TTempDir& tmp, const std::string& lp, const std::string& vid,
                const std::string& pid, const std::string& devname) {
  std::string usb = "devices/pci0/usb1/1-" + lp;
  std::string node = usb + "/1-" + lp + ":1.0/usbmisc/" + lp;
  tmp.Write(usb + "/idVendor", vid + "\n");
  tmp.Write(usb + "/idProduct", pid + "\n");
  tmp.Write(usb + "/serial", "SN-" + lp + "\n");
  tmp.Write(node + "/uevent", devname.empty() ? "MAJOR=180\n" : "MAJOR=180\nDEVNAME=" + devname + "\n");
  fs::create_directories(tmp / "class/usbmisc");
  fs::create_directory_symlink(tmp / node, tmp / ("class/usbmisc/" + lp));
}

}  // namespace

TEST(UsbDiscovery, FindsPrintersWithTheirIds) {
  zel::test::TTempDir tmp;
  AddPrinter(tmp, "lp10", "20d1", "7008", "usb/lp10");
  AddPrinter(tmp, "lp2", "20d1", "7007", "");
  tmp.Write("class/usbmisc/lp5/uevent", "DEVNAME=usb/lp5\n");  // no USB device above: left out
  TUsbDeviceList list;
  EXPECT_TRUE(usbGetDevice(list, tmp.Dir().string(), nullptr));
  ASSERT_EQ(list.Items.size(), 2u);
  EXPECT_EQ(list.Items[0].Path, "/dev/usb/lp2");  // name order, lp2 before lp10
  EXPECT_EQ(list.Items[0].ProductId, 0x7007);
  EXPECT_EQ(list.Items[0].Serial, "SN-lp2");
  EXPECT_EQ(list.Items[1].Path, "/dev/usb/lp10");
  EXPECT_EQ(list.Items[1].VendorId, 0x20D1);
  EXPECT_EQ(list.Text(), "/dev/usb/lp2\r\n/dev/usb/lp10");
  EXPECT_TRUE(usbGetDevice(list, tmp.Dir().string(), nullptr));  // appends again
  EXPECT_EQ(list.Items.size(), 4u);
}

TEST(UsbDiscovery, EmptyOrMissingTree) {
  zel::test::TTempDir tmp;
  TUsbDeviceList list;
  EXPECT_FALSE(usbGetDevice(list, tmp.Dir().string(), nullptr));
  EXPECT_FALSE(usbGetDevice(list, "/nonexistent/sys", nullptr));
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.Text(), "");
}

TEST(UsbDiscovery, ChoiceOfDevice) {
  auto dev = [](const char* path, uint16_t vid, uint16_t pid) {
    zel::platform::TUsbPrinter p;
    p.Path = path;
    p.VendorId = vid;
    p.ProductId = pid;
    return p;
  };
  struct TCase { std::vector<zel::platform::TUsbPrinter> Items; std::string Label, Pos; };
  const TCase cases[] = {
      {{dev("/a", 0x20D1, 0x7008), dev("/b", 0x20D1, 0x7007)}, "/a", "/b"},
      {{dev("/x", 0x1234, 0x7007), dev("/a", 0x20D1, 0x7008)}, "/a", "/a"},  // 7008 before the first
      {{dev("/x", 0x1234, 0x0001), dev("/y", 0x20D1, 0x0002)}, "", "/x"},
      {{}, "", ""},
  };
  for (const auto& c : cases) {
    TUsbDeviceList list;
    list.Items = c.Items;
    EXPECT_EQ(FindLabelDevice(list), c.Label);
    EXPECT_EQ(FindPosDevice(list), c.Pos);
  }
}

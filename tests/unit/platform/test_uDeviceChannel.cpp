// The printer byte channel over a pseudo-terminal and a plain file: bytes both ways untouched, the end of a
// device, a prompt close, failures by step, a write that cannot finish.
#include "platform/uDeviceChannel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>

#include "platform/uTtyPort.h"
#include "tests/support/uTempDir.h"
#include "tests/support/uWaitUntil.h"

using namespace zel::platform;
using zel::test::WaitUntil;

namespace {

// What a channel hands to its callbacks.
struct TReceived {
  std::mutex Lock;
  std::string Bytes;
  std::atomic<int> Ends{0};
  void Attach(TDeviceChannel& c) {
    c.SetOnData([this](const uint8_t* d, size_t n) {
      std::lock_guard lk(Lock);
      Bytes.append(reinterpret_cast<const char*>(d), n);
    });
    c.SetOnEnd([this] { ++Ends; });
  }
  std::string Text() {
    std::lock_guard lk(Lock);
    return Bytes;
  }
};

// The literal holds a NUL, so its length comes from the array rather than from a count kept by hand.
constexpr char kAllKindsBytes[] = "a\nb\r\n\x00\x1b\x7f\xff\x11\x13 end";
const std::string kAllKinds(kAllKindsBytes, sizeof kAllKindsBytes - 1);

}  // namespace

TEST(DeviceChannel, RawTerminalCarriesBytesBothWaysUntouched) {
  TTtyPort printer;
  ASSERT_TRUE(printer.CreatePseudo());
  TDeviceChannel c;
  TReceived got;
  got.Attach(c);
  ASSERT_EQ(c.OpenRaw(printer.PeerPath()), TChannelFailure::None);
  EXPECT_TRUE(c.IsOpen());

  ASSERT_TRUE(printer.Write(kAllKinds));
  ASSERT_TRUE(WaitUntil([&] { return got.Text().size() >= kAllKinds.size(); }));
  EXPECT_EQ(got.Text(), kAllKinds);

  ASSERT_TRUE(c.Write(reinterpret_cast<const uint8_t*>(kAllKinds.data()), kAllKinds.size()));
  std::string back;
  char buf[64];
  while (back.size() < kAllKinds.size()) {
    int n = printer.Read(buf, sizeof buf, 30000);
    ASSERT_GT(n, 0);
    back.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(back, kAllKinds);

  c.Close();
  EXPECT_FALSE(c.IsOpen());
  EXPECT_EQ(got.Ends.load(), 0) << "a close is no end of the device";
  c.Close();  // twice is fine
}

TEST(DeviceChannel, SerialSettingsApplyToATerminal) {
  TTtyPort port;
  ASSERT_TRUE(port.CreatePseudo());
  TDeviceChannel c;
  TReceived got;
  got.Attach(c);
  TSerialSettings s;
  s.BaudRate = 9600;
  s.OutxCtsFlow = s.OutxDsrFlow = false;
  ASSERT_EQ(c.OpenSerial(port.PeerPath(), s), TChannelFailure::None);
  s.BaudRate = 115200;
  EXPECT_TRUE(c.ApplySerial(s));
  ASSERT_TRUE(port.Write(std::string("ok\n")));
  ASSERT_TRUE(WaitUntil([&] { return got.Text() == "ok\n"; }));
}

// A port has one user at a time, root or not: a second opener of ours (a channel, the scale's tty port) is
// refused before it touches the port's settings, and the port is free again once closed.
TEST(DeviceChannel, APortInUseIsRefusedToEveryOtherOpenerUntilClosed) {
  TTtyPort port;
  ASSERT_TRUE(port.CreatePseudo());
  TSerialSettings s;
  s.BaudRate = 9600;
  s.OutxCtsFlow = s.OutxDsrFlow = false;
  TDeviceChannel first, second;
  ASSERT_EQ(first.OpenSerial(port.PeerPath(), s), TChannelFailure::None);
  s.BaudRate = 115200;
  EXPECT_EQ(second.OpenSerial(port.PeerPath(), s), TChannelFailure::Open);
  EXPECT_EQ(second.LastError(), EBUSY);
  EXPECT_EQ(second.OpenRaw(port.PeerPath()), TChannelFailure::Open);
  TTtyPort scale;
  EXPECT_FALSE(scale.Open(port.PeerPath(), 115200));
  // The refused openers changed nothing: the port still runs at the first one's speed.
  termios tio{};
  const int look = ::open(port.PeerPath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(look, 0);
  EXPECT_EQ(tcgetattr(look, &tio), 0);
  ::close(look);
  EXPECT_EQ(cfgetospeed(&tio), B9600);
  first.Close();
  EXPECT_TRUE(scale.Open(port.PeerPath(), 9600));
  EXPECT_EQ(second.OpenRaw(port.PeerPath()), TChannelFailure::Open);
  scale.Close();
  EXPECT_EQ(second.OpenRaw(port.PeerPath()), TChannelFailure::None);
}

TEST(DeviceChannel, AFileEndsTheReadThreadWithTheEndNotice) {
  zel::test::TTempDir dir;
  const auto file = dir.Write("device", "abc").string();
  TDeviceChannel c;
  TReceived got;
  got.Attach(c);
  ASSERT_EQ(c.OpenRaw(file), TChannelFailure::None);
  ASSERT_TRUE(WaitUntil([&] { return got.Ends.load() == 1; }));
  EXPECT_EQ(got.Text(), "abc");
  c.Close();
  EXPECT_EQ(got.Ends.load(), 1);
}

TEST(DeviceChannel, FailuresNameTheirStep) {
  zel::test::TTempDir dir;
  TDeviceChannel c;
  EXPECT_EQ(c.OpenRaw(dir.Path() + "missing"), TChannelFailure::Open);
  EXPECT_NE(c.LastError(), 0);
  EXPECT_FALSE(c.IsOpen());
  // A plain file is no serial port.
  EXPECT_EQ(c.OpenSerial(dir.Write("plain", "x").string(), TSerialSettings{}), TChannelFailure::Setup);
  EXPECT_FALSE(c.IsOpen());
  EXPECT_FALSE(c.ApplySerial(TSerialSettings{}));
  const uint8_t b = 1;
  EXPECT_FALSE(c.Write(&b, 1));
}

TEST(DeviceChannel, AWriteNobodyTakesEndsAtItsTimeOut) {
  TTtyPort printer;
  ASSERT_TRUE(printer.CreatePseudo());
  TDeviceChannel c;
  ASSERT_EQ(c.OpenRaw(printer.PeerPath()), TChannelFailure::None);
  // Far more than the terminal's buffers hold, and the other end reads nothing.
  std::string big(8 * 1024 * 1024, 'x');
  EXPECT_FALSE(c.Write(reinterpret_cast<const uint8_t*>(big.data()), big.size(), 200));
  c.Close();
}

// Firmware and font uploads: the YMODEM stream checked by an independent receiver (rb of lrzsz), and the
// failure paths with the protocol waits shortened.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <fstream>
#include <mutex>
#include <thread>
#include <tuple>

#include "platform/uChildProcess.h"
#include "platform/uTtyPort.h"
#include "printersdk/uPrinterSdk.h"
#include "printersdk/uYmodem.h"
#include "tests/support/uWaitUntil.h"
#include "tools/simulators/printers/uReceiptPrinterSim.h"
#include "tests/support/uTempDir.h"

using namespace zel::printersdk;
using zel::platform::TTtyPort;
using zel::test::TTempDir;
namespace fs = std::filesystem;

namespace {

using TReport = std::tuple<int, int, int>;

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

TUploadTimings ShortTimings() {
  TUploadTimings t;
  t.ReplyWaitMs = 150;
  t.RetryPauseMs = 5;
  t.EotPauseMs = 30;
  t.LoaderPauseMs = 10;
  t.PortPauseMs = 5;
  t.FontReplyWaitMs = 60;
  return t;
}

// A library instance in a private folder, its label link on COM7 and its receipt link on `posDevice`.
struct TSdkHost {
  TTempDir& Tmp;
  std::unique_ptr<TPrinterSdk> Sdk;
  std::vector<TReport> Reports;
  TProgress Progress = [this](int s, int step, int total) { Reports.emplace_back(s, step, total); };

  TSdkHost(TTempDir& tmp, const std::string& com7, const std::string& posDevice) : Tmp(tmp) {
    fs::create_directories(tmp / "sys");
    tmp.Write("zelprintersdkconfig.ini", "[Label]\nModeName=COM7\n[Pos]\nModeName=" + posDevice + "\n[Ports]\nCOM7=" +
                                             com7 + "\n[Usb]\nSysfsRoot=" + (tmp / "sys").string() + "\n");
    TSdkPaths paths;
    paths.ConfigFile = tmp / "zelprintersdkconfig.ini";
    paths.LogFolder = tmp / "ZELTempLog";
    Sdk = std::make_unique<TPrinterSdk>(paths);
    Sdk->Timings = ShortTimings();
  }
};

// Reads everything the device end receives into a buffer, answering through `answer` (may be empty).
struct TResponder {
  TTtyPort Pty;
  std::function<std::string(const std::string&)> Answer;
  std::thread Thread;
  std::atomic<bool> Stop{false};
  std::mutex Lock;
  std::string Got;

  bool Start() {
    if (!Pty.CreatePseudo()) return false;
    Thread = std::thread([this] {
      uint8_t buf[4096];
      while (!Stop) {
        int n = Pty.Read(buf, sizeof buf, 50);
        if (n <= 0) continue;
        std::string chunk(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
        {
          std::lock_guard lk(Lock);
          Got += chunk;
        }
        if (Answer) {
          std::string reply = Answer(chunk);
          if (!reply.empty()) Pty.Write(reply);
        }
      }
    });
    return true;
  }
  std::string Received() {
    std::lock_guard lk(Lock);
    return Got;
  }
  ~TResponder() {
    Stop = true;
    Pty.Interrupt();
    if (Thread.joinable()) Thread.join();
  }
};

// Two pseudo-terminals joined back to back: the library on one, rb on the other. The relay adapts what the
// printers' loader adds to YMODEM and follows rb's answers where a printer's loader would not need it:
// - it takes out the start command "1" (and everything before it; rb's first "C" waits for it) and the end
//   command "3";
// - each frame waits for rb's answer to the one before, and the first data frame for the "C" that follows
//   the header's ACK;
// - the library sends its two EOTs and the closing block without waiting; rb takes an EOT only after a
//   second of silence, and a busy rb may miss one (it then asks again with NAK or "C"). So the relay sends
//   EOT until rb ACKs it, drops the library's second EOT, and passes the closing block on rb's "C" for the
//   next file, again while rb asks for it.
struct TRbRelay {
  TTtyPort Lib, Rb;
  std::thread Up, Down;
  std::atomic<bool> Stop{false};
  std::mutex Lock;
  std::condition_variable Changed;
  bool Started = false;
  std::string Held;
  std::string Seen;  // rb's ACK, NAK and "C", in order

  static constexpr char kAck = 0x06, kNak = 0x15;

  // Index in Seen of the first of `wanted` at or after `from`, or npos after 20 s (or when stopping).
  size_t WaitEvent(size_t from, const std::string& wanted) {
    std::unique_lock lk(Lock);
    size_t at = std::string::npos;
    Changed.wait_for(lk, std::chrono::seconds(20), [&] {
      at = Seen.find_first_of(wanted, from);
      return Stop || at != std::string::npos;
    });
    return at;
  }
  bool IsAck(size_t at) {
    std::lock_guard lk(Lock);
    return at < Seen.size() && Seen[at] == kAck;
  }
  size_t Mark() {
    std::lock_guard lk(Lock);
    return Seen.size();
  }
  // Writes to rb and answers where in Seen rb's reply to it will start.
  size_t Pass(const std::string& bytes) {
    size_t m = Mark();
    Rb.Write(bytes);
    return m;
  }

  enum class TPhase { Header, FirstData, Data, Closing, Done };

  void Pump(std::string& buf, TPhase& phase, size_t& mark) {
    const std::string anyReply{kAck, kNak, 'C'};
    while (!buf.empty() && !Stop) {
      uint8_t b = static_cast<uint8_t>(buf[0]);
      if (b == 0x01 || b == 0x02) {
        size_t size = b == 0x01 ? 133 : 1029;
        if (buf.size() < size) return;
        std::string frame = buf.substr(0, size);
        buf.erase(0, size);
        if (phase == TPhase::Header) {
          mark = Pass(frame);
          phase = TPhase::FirstData;
        } else if (phase == TPhase::FirstData || phase == TPhase::Data) {
          size_t ack = WaitEvent(mark, anyReply);
          if (phase == TPhase::FirstData && ack != std::string::npos) WaitEvent(ack + 1, "C");
          mark = Pass(frame);
          phase = TPhase::Data;
        } else if (phase == TPhase::Closing) {
          for (int i = 0; i < 5 && !Stop; ++i) {
            if (WaitEvent(mark, "C") == std::string::npos) break;
            size_t m = Pass(frame);
            size_t reply = WaitEvent(m, std::string{kAck, 'C'});
            mark = m;
            if (reply == std::string::npos || IsAck(reply)) break;
          }
          phase = TPhase::Done;
        }
      } else if (b == 0x04) {
        buf.erase(0, 1);
        if (phase != TPhase::FirstData && phase != TPhase::Data) continue;  // the library's second EOT
        WaitEvent(mark, anyReply);
        for (int i = 0; i < 6 && !Stop; ++i) {
          size_t reply = WaitEvent(Pass("\x04"), anyReply);
          if (IsAck(reply)) {
            mark = reply + 1;
            break;
          }
        }
        phase = TPhase::Closing;
      } else {
        buf.erase(0, 1);  // the end command "3"
      }
    }
  }

  bool Start() {
    if (!Lib.CreatePseudo() || !Rb.CreatePseudo()) return false;
    Up = std::thread([this] {
      uint8_t raw[4096];
      std::string buf;
      TPhase phase = TPhase::Header;
      size_t mark = 0;
      while (!Stop) {
        int n = Lib.Read(raw, sizeof raw, 50);
        if (n <= 0) continue;
        std::string chunk(reinterpret_cast<char*>(raw), static_cast<size_t>(n));
        if (!Started) {
          auto one = chunk.find('1');
          if (one == std::string::npos) continue;
          chunk = chunk.substr(one + 1);
          std::lock_guard lk(Lock);
          Started = true;
          if (!Held.empty()) Lib.Write(Held);
        }
        buf += chunk;
        Pump(buf, phase, mark);
      }
    });
    Down = std::thread([this] {
      uint8_t raw[4096];
      while (!Stop) {
        int n = Rb.Read(raw, sizeof raw, 50);
        if (n <= 0) continue;
        std::string chunk(reinterpret_cast<char*>(raw), static_cast<size_t>(n));
        {
          std::lock_guard lk(Lock);
          for (char c : chunk)
            if (c == kAck || c == kNak || c == 'C') Seen += c;
          if (Started) Lib.Write(chunk);
          else Held += chunk;
        }
        Changed.notify_all();
      }
    });
    return true;
  }
  ~TRbRelay() {
    {
      std::lock_guard lk(Lock);
      Stop = true;
    }
    Changed.notify_all();
    Lib.Interrupt();
    Rb.Interrupt();
    if (Up.joinable()) Up.join();
    if (Down.joinable()) Down.join();
  }
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void CheckedByRb(const std::string& firmware, const std::vector<TReport>& reports) {
  TTempDir tmp;
  TRbRelay relay;
  ASSERT_TRUE(relay.Start());
  fs::create_directories(tmp / "rb");
  zel::platform::TConsoleResult rb;
  std::thread receiver([&] {
    rb = zel::platform::RunConsole("cd " + Quote((tmp / "rb").string()) + " && exec rb --ymodem -b -y < " +
                                       Quote(relay.Rb.PeerPath()) + " > " + Quote(relay.Rb.PeerPath()),
                                   std::chrono::seconds(60));
  });
  TSdkHost host(tmp, relay.Lib.PeerPath(), "/nonexistent/lp9");
  // The printers' own pauses: rb discards what arrives within 0.1 s of the first EOT, which it refuses
  // once by design; the second EOT must come after that.
  host.Sdk->Timings = TUploadTimings{};
  ASSERT_EQ(host.Sdk->LabelOpen(), 1);
  tmp.Write("fw.bin", firmware);
  EXPECT_EQ(host.Sdk->LabelProgramsUp((tmp / "fw.bin").string(), host.Progress), 1);
  receiver.join();
  EXPECT_EQ(rb.ExitCode, 0) << rb.Output;
  EXPECT_EQ(host.Reports, reports);
  ASSERT_TRUE(fs::exists(tmp / "rb/Tarnwell_Printer.bin")) << rb.Output;
  EXPECT_EQ(ReadFile(tmp / "rb/Tarnwell_Printer.bin"), firmware);
}

}  // namespace

TEST(YmodemByRb, EmptyFile) { CheckedByRb("", {{0, 0, 3}, {0, 1, 3}, {0, 1, 3}, {0, 2, 3}, {1, 3, 3}}); }

TEST(YmodemByRb, File1025Bytes) {
  std::string fw(1025, '\0');
  for (size_t i = 0; i < fw.size(); ++i) fw[i] = static_cast<char>((i * 31) ^ (i >> 3));
  CheckedByRb(fw, {{0, 0, 5}, {0, 1, 5}, {0, 2, 5}, {0, 3, 5}, {0, 3, 5}, {0, 4, 5}, {1, 5, 5}});
}

TEST(FirmwareUpload, SilentLoaderFailsAfterTheStartRetries) {
  TTempDir tmp;
  TResponder printer;
  ASSERT_TRUE(printer.Start());
  TSdkHost host(tmp, printer.Pty.PeerPath(), "/nonexistent/lp9");
  ASSERT_EQ(host.Sdk->LabelOpen(), 1);
  tmp.Write("fw.bin", "abc");
  EXPECT_EQ(host.Sdk->LabelProgramsUp((tmp / "fw.bin").string(), host.Progress), 0);
  EXPECT_EQ(host.Reports, (std::vector<TReport>{{0, 0, 4}, {-1, 0, 4}}));
  EXPECT_EQ(printer.Received(), std::string("\x1D\x75\x55\xAA") + "111111");
}

TEST(FirmwareUpload, HeaderNeverAcknowledged) {
  TTempDir tmp;
  TResponder printer;
  printer.Answer = [](const std::string& chunk) { return chunk == "1" ? std::string("C") : std::string(); };
  ASSERT_TRUE(printer.Start());
  TSdkHost host(tmp, printer.Pty.PeerPath(), "/nonexistent/lp9");
  ASSERT_EQ(host.Sdk->LabelOpen(), 1);
  tmp.Write("fw.bin", std::string(2048, 'x'));
  EXPECT_EQ(host.Sdk->LabelProgramsUp((tmp / "fw.bin").string(), host.Progress), 0);
  EXPECT_EQ(host.Reports, (std::vector<TReport>{{0, 0, 5}, {0, 1, 5}, {-1, 1, 5}}));
  std::string header(reinterpret_cast<const char*>(YmodemHeader(kFirmwareName, 2048).data()), 133);
  std::string expected = std::string("\x1D\x75\x55\xAA") + "1";
  for (int i = 0; i < 21; ++i) expected += header;
  EXPECT_EQ(printer.Received(), expected);
}

TEST(FirmwareUpload, MissingOrUnreadableFileLeavesThePrinterAlone) {
  TTempDir tmp;
  TResponder printer;
  ASSERT_TRUE(printer.Start());
  TSdkHost host(tmp, printer.Pty.PeerPath(), "/nonexistent/lp9");
  ASSERT_EQ(host.Sdk->LabelOpen(), 1);
  EXPECT_EQ(host.Sdk->LabelProgramsUp((tmp / "none.bin").string(), host.Progress), 0);
  fs::create_directories(tmp / "folder.bin");
  EXPECT_EQ(host.Sdk->LabelProgramsUp((tmp / "folder.bin").string(), host.Progress), 0);
  EXPECT_EQ(host.Reports, (std::vector<TReport>{{-2, 0, 0}, {-3, 0, 0}}));
  // A mark written now arrives after anything the uploads had sent: it must arrive alone.
  ASSERT_EQ(host.Sdk->LabelWrite("mark", 4), 1);
  ASSERT_TRUE(zel::test::WaitUntil([&] { return printer.Received().size() >= 4; }));
  EXPECT_EQ(printer.Received(), "mark");
}

TEST(FirmwareUpload, UsbLoaderThatNeverAppears) {
  TTempDir tmp;
  TResponder printer;
  ASSERT_TRUE(printer.Start());
  // A receipt printer in the USB tree that ignores the loader switch.
  std::string node = "sys/devices/usb1/1-1/1-1:1.0/usbmisc/lp0";
  tmp.Write("sys/devices/usb1/1-1/idVendor", "20d1\n");
  tmp.Write("sys/devices/usb1/1-1/idProduct", "7007\n");
  tmp.Write(node + "/uevent", "DEVNAME=" + printer.Pty.PeerPath().substr(5) + "\n");
  fs::create_directories(tmp / "sys/class/usbmisc");
  fs::create_directory_symlink(tmp / node, tmp / "sys/class/usbmisc/lp0");
  TSdkHost host(tmp, "/nonexistent/tty", "");
  ASSERT_EQ(host.Sdk->PosOpen(), 1);
  tmp.Write("fw.bin", "abc");
  EXPECT_EQ(host.Sdk->PosProgramsUp((tmp / "fw.bin").string(), host.Progress), 0);
  EXPECT_TRUE(host.Reports.empty());
  EXPECT_EQ(printer.Received(), "\x1D\x75\x55\xAA");
}

TEST(FontUpload, PrinterThatNeverSaysOk) {
  TTempDir tmp;
  TResponder printer;
  ASSERT_TRUE(printer.Start());
  TSdkHost host(tmp, "/nonexistent/tty", printer.Pty.PeerPath());
  ASSERT_EQ(host.Sdk->PosOpen(), 1);
  tmp.Write("font.bin", std::string(5000, 'f'));
  EXPECT_EQ(host.Sdk->PosFontUp((tmp / "font.bin").string(), host.Progress), 0);
  EXPECT_EQ(host.Reports, (std::vector<TReport>{{0, 0, 4}, {-1, 0, 4}}));
  EXPECT_EQ(printer.Received(), "\x12\x46\x12\x46\x12\x46");
}

TEST(FontUpload, BlockWithoutEchoEndsWithoutAFailureReport) {
  TTempDir tmp;
  zel::sim::TReceiptPrinterSim sim;
  ASSERT_TRUE(sim.Start());
  sim.SetEchoFontBlocks(false);
  TSdkHost host(tmp, "/nonexistent/tty", sim.Path());
  ASSERT_EQ(host.Sdk->PosOpen(), 1);
  tmp.Write("font.bin", std::string(10, 'f'));
  EXPECT_EQ(host.Sdk->PosFontUp((tmp / "font.bin").string(), host.Progress), 0);
  EXPECT_EQ(host.Reports, (std::vector<TReport>{{0, 0, 2}, {0, 2, 2}}));
  sim.WaitReceived(2 + 20 * 2060, 3000);
  EXPECT_EQ(sim.Received().size(), 2u + 20u * 2060u);  // "DC2 F" and 20 attempts of the block
  EXPECT_EQ(sim.FontBlocks(), 20);
}

TEST(FontUpload, EmptyFontFile) {
  TTempDir tmp;
  zel::sim::TReceiptPrinterSim sim;
  ASSERT_TRUE(sim.Start());
  TSdkHost host(tmp, "/nonexistent/tty", sim.Path());
  ASSERT_EQ(host.Sdk->PosOpen(), 1);
  tmp.Write("font.bin", "");
  EXPECT_EQ(host.Sdk->PosFontUp((tmp / "font.bin").string(), host.Progress), 1);
  EXPECT_EQ(host.Reports, (std::vector<TReport>{{0, 0, 1}, {1, 2, 1}}));
}

TEST(FirmwareUpload, OneUploadAtATime) {
  EXPECT_TRUE(TUploadGate::TryBegin());
  TTempDir tmp;
  zel::sim::TReceiptPrinterSim sim;
  ASSERT_TRUE(sim.Start());
  TSdkHost host(tmp, "/nonexistent/tty", sim.Path());
  ASSERT_EQ(host.Sdk->PosOpen(), 1);
  tmp.Write("font.bin", "x");
  EXPECT_EQ(host.Sdk->PosFontUp((tmp / "font.bin").string(), host.Progress), 0);
  EXPECT_TRUE(host.Reports.empty());
  TUploadGate::End();
  EXPECT_EQ(host.Sdk->PosFontUp((tmp / "font.bin").string(), host.Progress), 1);
}

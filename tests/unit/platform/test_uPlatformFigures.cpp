// Pure parts of the platform figures the collectors use: processor load, thermal zones, gamma resampling; and
// thread names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/uLogCapture.h"
#include "tests/support/uReportShapes.h"
#include "tests/support/uTempDir.h"
#include "platform/uCpuStat.h"
#include "platform/linux/uProcFiles.h"
#include "platform/uDisplay.h"
#include "platform/uOsProcess.h"
#include "platform/uOsSystem.h"

namespace zel {
namespace {

TEST(CpuStat, LoadBetweenSamples) {
  using platform::TCpuTimes;
  const std::tuple<TCpuTimes, TCpuTimes, int> cases[] = {
      {{100, 1000}, {150, 1100}, 50}, {{0, 0}, {1, 3}, 33},       {{0, 0}, {2, 3}, 67},
      {{5, 10}, {5, 10}, 0},          {{10, 100}, {5, 200}, 0},   {{0, 0}, {100, 100}, 100}};
  for (auto& [a, b, want] : cases) EXPECT_EQ(platform::CpuLoadPercent(a, b), want);
}

TEST(CpuStat, ReadsTheAggregateLine) {
  test::TTempDir f;
  // user nice system idle iowait irq softirq steal guest guest_nice
  auto p = f.Write("stat", "cpu  10 20 30 400 50 6 7 8 9 10\ncpu0 1 1 1 1\nintr 5\n");
  auto t = platform::ReadCpuTimes(p.string());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Total, 10u + 20 + 30 + 400 + 50 + 6 + 7 + 8);
  EXPECT_EQ(t->Busy, 10u + 20 + 30 + 6 + 7 + 8);
  EXPECT_FALSE(platform::ReadCpuTimes(f.Write("none", "intr 5\n").string()));
  EXPECT_THROW(platform::ReadCpuTimes((f.Dir() / "missing").string()), std::runtime_error);
}

TEST(CpuStat, DamagedAggregateLineGivesNothing) {
  // A sign or an overflowing sum would make the busy time exceed the total.
  for (const char* text : {"cpu  4705 356 58 -4 3\n", "cpu  1 2 x 4\n", "cpu  18446744073709551615 1 0 0\n"}) {
    std::istringstream in(text);
    EXPECT_FALSE(platform::ParseCpuTimes(in)) << text;
  }
  std::istringstream shortLine("cpu  1 2 3 4\n");
  auto t = platform::ParseCpuTimes(shortLine);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Total, 10u);
  EXPECT_EQ(t->Busy, 6u);
}

TEST(CpuStat, ThermalZonesWithoutProcessorTypeUseTheFirstReadable) {
  test::TTempDir f;
  EXPECT_FALSE(platform::ReadCpuTemperature(f.Str()));
  f.Write("thermal_zone10/type", "cpu-thermal\n");
  f.Write("thermal_zone10/temp", "61000\n");
  f.Write("thermal_zone2/type", "acpitz\n");
  f.Write("thermal_zone2/temp", "bad\n");
  f.Write("thermal_zone3/type", "battery\n");
  f.Write("thermal_zone3/temp", "30500\n");
  EXPECT_EQ(platform::ReadCpuTemperature(f.Str()), 61);
  std::filesystem::remove_all(f.Dir() / "thermal_zone10");
  EXPECT_EQ(platform::ReadCpuTemperature(f.Str()), 30);
}

TEST(GammaRamp, ResamplingKeepsTheCurve) {
  std::vector<uint16_t> identity256(256);
  for (size_t i = 0; i < 256; ++i) identity256[i] = static_cast<uint16_t>(i * 257);
  EXPECT_EQ(platform::ResampleGammaChannel(identity256, 256), identity256);
  auto big = platform::ResampleGammaChannel(identity256, 1024);
  ASSERT_EQ(big.size(), 1024u);
  EXPECT_EQ(big.front(), 0);
  EXPECT_EQ(big.back(), 65535);
  EXPECT_EQ(big[1023 / 3], static_cast<uint16_t>(std::lround(341.0 * 65535 / 1023)));
  // Down and up again lands on the same 256 entries.
  auto back = platform::ResampleGammaChannel(big, 256);
  for (size_t i = 0; i < 256; ++i) EXPECT_NEAR(back[i], identity256[i], 1) << i;
  EXPECT_TRUE(platform::ResampleGammaChannel({}, 256).empty());
  EXPECT_TRUE(platform::ResampleGammaChannel(identity256, 0).empty());
}

// A thread's name is what the process list shows for it; a long one keeps its first 15 bytes.
TEST(ThreadName, ShowsInTheProcessListAndLongNamesAreCut) {
  for (auto [given, shown] : {std::pair<std::string, std::string>{"network-check", "network-check"},
                              {"a-name-longer-than-fifteen", "a-name-longer-t"}}) {
    std::string seen;
    std::thread([&seen, name = given] {
      platform::NameThisThread(name);
      std::ifstream comm("/proc/self/task/" + std::to_string(gettid()) + "/comm");
      std::getline(comm, seen);
    }).join();
    EXPECT_EQ(seen, shown);
  }
}

// Unused where a sanitizer keeps freed memory itself.
[[maybe_unused]] long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// What a thread freed below a block still in use stays with the allocator, resident, until it is given back.
// gcc names its sanitizers with macros, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEL_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZEL_SANITIZER_ALLOCATOR 1
#endif
#endif

TEST(ReleaseFreeMemory, GivesBackWhatAThreadFreedBelowABlockStillInUse) {
#ifdef ZEL_SANITIZER_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine";
#else
  constexpr size_t kBlocks = 4096, kBlock = 4000;  // 16 MB in blocks below the mmap threshold
  void* pin = nullptr;
  long before = 0, after = 0;
  std::thread([&] {
    std::vector<char*> blocks;
    for (size_t i = 0; i < kBlocks; ++i) {
      blocks.push_back(static_cast<char*>(std::malloc(kBlock)));
      std::memset(blocks.back(), 1, kBlock);
    }
    pin = std::malloc(64);  // above them all: the heap cannot shrink from its top
    for (char* b : blocks) std::free(b);
    before = ResidentKiB();
    platform::ReleaseFreeMemory();
    after = ResidentKiB();
  }).join();
  std::free(pin);
  // Some of it the allocator may already have given back by itself; without the call, nothing more goes.
  EXPECT_GT(before - after, static_cast<long>(kBlocks * kBlock / 4 / 1024)) << before << " KiB before, " << after << " KiB after";
#endif
}

}  // namespace
}  // namespace zel

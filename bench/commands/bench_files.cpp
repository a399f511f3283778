// Benchmark of the file commands. (1) A folder of 2000 mixed files (200 MB by default) packed by ZipDirectory
// and by the bare-name writer of ZippingFiles, side by side with `zip -r -6` (zip's default Deflate level, the
// level the zip writer asks libzip for), interleaved, median of three. (2) One upload of a 200 MB archive through
// UpLoadFileToQiniu, libzelmira.so and the development cloud's object store over TLS: the growth of the
// process's peak resident memory against the archive's size plus 4 MiB.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/base/uSysHelpers.h"
#include "agent/commands/uOrderExecute.h"
#include "tests/fakes/uNoCloud.h"
#include "common/uZipArchive.h"
#include "core/uText.h"
#include "platform/uChildProcess.h"
#include "platform/uMainLoop.h"
#include "tests/support/uTempDir.h"
#include "tests/support/uBuildPaths.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Sec(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Half the files are text-like (words, compress about 3:1), half random bytes (do not compress).
void MakeFolder(const std::string& dir, int files, std::size_t bytesEach) {
  std::mt19937_64 rng(42);
  static const char* words[] = {"scale ", "label ", "price ", "weight ", "terminal ", "2024 ", "0.125 ", "kg\n"};
  for (int i = 0; i < files; ++i) {
    std::string b;
    b.reserve(bytesEach);
    if (i % 2 == 0)
      while (b.size() < bytesEach) b += words[rng() % 8];
    else
      while (b.size() < bytesEach) {
        auto x = rng();
        b.append(reinterpret_cast<const char*>(&x), 8);
      }
    b.resize(bytesEach);
    fs::create_directories(dir + "/d" + std::to_string(i % 20));
    std::ofstream(dir + "/d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".dat", std::ios::binary) << b;
  }
}

long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) {
      // "VmRSS:	    1234 kB"
      std::string_view kb = zel::TrimView(std::string_view(line).substr(std::string(field).size()));
      return zel::TakeInt<long>(kb).value_or(-1);
    }
  return -1;
}

using zel::test::TNoCloud;
using zel::test::TNoApps;

std::string ReadAll(const std::string& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  const int mb = argc > 1 ? std::max(10, zel::TryStrToInt<int>(argv[1]).value_or(0)) : 200;
  const int files = 2000;
  const zel::test::TTempDir folder("zel-bench-files");
  const std::string base = folder.Str();
  const std::string src = base + "/src";
  MakeFolder(src, files, static_cast<std::size_t>(mb) * 1000000 / files);
  std::vector<std::string> list;
  for (auto& e : fs::recursive_directory_iterator(src))
    if (e.is_regular_file()) list.push_back(e.path().string());

  std::vector<double> ours, bare, zip;
  for (int round = 0; round < 3; ++round) {
    auto t0 = Clock::now();
    zel::ZipDirectory(base + "/ours.zip", src, src);
    ours.push_back(Sec(Clock::now() - t0));
    t0 = Clock::now();
    std::vector<zel::TZipEntrySource> entries;
    for (auto& f : list) entries.push_back({fs::path(f).filename().string(), f});
    zel::WriteZipArchive(base + "/bare.zip", entries);
    bare.push_back(Sec(Clock::now() - t0));
    fs::remove(base + "/zip.zip");
    t0 = Clock::now();
    std::string cmd = "cd '" + src + "' && zip -q -r -6 '" + base + "/zip.zip' .";
    if (std::system(cmd.c_str()) != 0) return 1;
    zip.push_back(Sec(Clock::now() - t0));
  }
  std::printf("zip %d files, %d MB: ZipDirectory %.2f s (%.1f MB), ZippingFiles writer %.2f s, zip -r -6 %.2f s "
              "(%.1f MB); speed ratio ours/zip %.2f and %.2f\n",
              files, mb, Median(ours), fs::file_size(base + "/ours.zip") / 1e6, Median(bare), Median(zip),
              fs::file_size(base + "/zip.zip") / 1e6, Median(zip) / Median(ours), Median(zip) / Median(bare));

  // Upload of an archive of `mb` MB (random bytes: stored as they are) through the library and the store.
  const std::string archive = base + "/up.zip";
  {
    std::mt19937_64 rng(7);
    std::ofstream out(archive, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 16);
    for (std::size_t done = 0; done < static_cast<std::size_t>(mb) * 1000000; done += block.size() * 8) {
      for (auto& x : block) x = rng();
      out.write(reinterpret_cast<const char*>(block.data()), block.size() * 8);
    }
  }
  zel::platform::TChildProcess cloud;
  zel::platform::TChildProcess::TOptions o;
  o.Cwd = base;
  if (!cloud.Start(zel::test::BinaryDir() + "/tools/devcloud/devcloud",
                   {"--https-port", "0", "--control-port", "0", "--state", base + "/state", "--ready-file",
                    base + "/ready.json", "--quiet"},
                   o))
    return 1;
  std::string ready;
  for (auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end && (ready = ReadAll(base + "/ready.json")).empty();)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto info = nlohmann::json::parse(ready);
  fs::create_directories(base + "/app");
  fs::copy_file(zel::test::BinaryDir() + "/outside/zelmira/libzelmira.so", base + "/app/libzelmira.so");
  std::ofstream(base + "/app/zelmira.ini") << "[Upload]\r\nUrl=" << info["base_url"].get<std::string>()
                                           << "/upload\r\nCaFile=" << info["ca_file"].get<std::string>() << "\r\n";
  TNoCloud noCloud;
  TNoApps noApps;
  zel::platform::TMainLoop loop;
  zel::TOrdExutClass exec({noCloud, noApps, loop, nullptr, nullptr, nullptr, base + "/app/libzelmira.so"});
  // Warm up the library and TLS once with a small file, then measure the large one from a reset peak.
  std::ofstream(base + "/small.zip") << "small";
  exec.UpLoadFileToQiniu(base + "/small.zip", "bench/small.zip", "devcloud-tmp-token");
  std::ofstream("/proc/self/clear_refs") << "5";
  long before = StatusKb("VmRSS:");
  auto t0 = Clock::now();
  int code = exec.UpLoadFileToQiniu(archive, "bench/up.zip", "devcloud-tmp-token");
  double secs = Sec(Clock::now() - t0);
  long peak = StatusKb("VmHWM:");
  double sizeMiB = fs::file_size(archive) / 1048576.0;
  std::printf("upload %.1f MiB: status %d in %.2f s; peak resident growth %.1f MiB (goal: at most %.1f MiB)\n",
              sizeMiB, code, secs, (peak - before) / 1024.0, sizeMiB + 4);
  cloud.Stop();
  return code == 200 ? 0 : 1;
}

// The simulated module: one thread answers request lines and paces the weight frames.
#include "tools/simulators/scale/uScaleSimulator.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <sstream>
#include <vector>

#include "outside/scalessdk/include/ScalesSDK.h"
#include "outside/scalessdk/uScaleWire.h"

namespace zel::sim {
namespace {

constexpr int32_t kGravityMin = 9750000;
constexpr int32_t kGravityMax = 9832700;
constexpr auto kFramePeriod = std::chrono::milliseconds(100);

std::string Kg(int32_t grams) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%d.%03d", grams < 0 ? "-" : "", std::abs(grams) / 1000, std::abs(grams) % 1000);
  return buf;
}

uint32_t BigEndian32(const std::string& b, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

}  // namespace

TScaleSimulator::TScaleSimulator(TScaleModuleState state) : FState(std::move(state)) {}
TScaleSimulator::~TScaleSimulator() { Stop(); }

bool TScaleSimulator::Start() {
  if (FThread.joinable()) return true;
  if (!FPort.CreatePseudo()) return false;
  FStop = false;
  FThread = std::thread([this] { Run(); });
  return true;
}

void TScaleSimulator::Stop() {
  FStop = true;
  FPort.Interrupt();
  if (FThread.joinable()) FThread.join();
  FPort.Close();
}

std::string TScaleSimulator::PortPath() const { return FPort.PeerPath(); }

void TScaleSimulator::Run() {
  scalewire::TLineSplitter splitter;
  auto nextFrame = std::chrono::steady_clock::now();
  char buf[512];
  while (!FStop) {
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextFrame - std::chrono::steady_clock::now());
    int n = FPort.Read(buf, sizeof buf, static_cast<int>(std::max<long long>(1, wait.count())));
    if (n < 0) break;
    splitter.Feed(buf, static_cast<size_t>(n), [this](const std::string& line) {
      std::string reply = Answer(line);
      if (!reply.empty()) FPort.Write(reply.data(), reply.size());
    });
    auto now = std::chrono::steady_clock::now();
    if (now >= nextFrame) {
      nextFrame = now + kFramePeriod;
      std::string frame = FrameLine();
      // Nobody may be reading: a frame that finds no room is dropped, not waited for.
      if (!frame.empty()) FPort.Write(frame.data(), frame.size(), 0);
    }
  }
}

std::string TScaleSimulator::FrameLine() {
  std::lock_guard lk(FLock);
  if (!FAuto || !FStreaming) return {};
  int32_t gross = FLoad - FZeroOffset;
  int32_t net = gross - FTare;
  scalewire::TWeightLine w;
  w.Grams = gross;
  if (FFrames == TFrameKind::Weight) {
    w.Frame = std::string("A,") + (FStable ? "S" : "U");
  } else {
    std::string state = gross > FState.FullValue * 1000 ? "F" : FStable ? "S" : "U";
    w.Frame = std::string(FTare ? "T" : "N") + "," + state + "," + (net == 0 ? "Z" : "") + ",kg," + Kg(net) + "," +
              Kg(FTare) + "," + Kg(gross);
  }
  return scalewire::FormatWeight(w);
}

std::string TScaleSimulator::Answer(const std::string& line) {
  scalewire::TRequest req = scalewire::ParseRequest(line);
  if (req.Name.empty()) return {};
  std::lock_guard lk(FLock);
  ++FRequests[req.Name];
  scalewire::TReply reply{req.Name, false, {}};
  if (req.Name == "STOP") {
    FAuto = false;
    return {};  // the library closes the port right after; nobody waits for an answer
  }
  if (FFailing.count(req.Name)) return scalewire::FormatReply(reply);
  reply.Ok = true;
  auto command = scalewire::ParseCommandName(req.Name);
  if (!command) {
    int32_t gross = FLoad - FZeroOffset;
    if (req.Name == "AUTO") {
      FAuto = true;
    } else if (req.Name == "ZERO" || req.Name == "POWZERO") {
      FZeroOffset = FLoad;
    } else if (req.Name == "TARE") {
      FTare = gross;
    } else if (req.Name == "EXITTARE") {
      FTare = 0;
    } else if (req.Name == "PRETARE") {
      auto g = scalewire::ParseInt(req.Argument);
      reply.Ok = g.has_value() && *g >= 0;
      if (reply.Ok) FTare = *g;
    } else {
      reply.Ok = false;
    }
    return scalewire::FormatReply(reply);
  }
  const TScaleModuleState& s = FState;
  switch (*command) {
    case ZEL_CMD_WIND_LEVEL: reply.Payload = std::to_string(s.WindLevel); break;
    case ZEL_CMD_STATE: {
      std::ostringstream o;
      o << s.Seal << ' ' << s.Reserved << ' ' << s.FullValue << ' ' << s.FullLevelIndex << ' ' << s.PrecisionIndex
        << ' ' << s.TempCompensation;
      reply.Payload = o.str();
      break;
    }
    case ZEL_CMD_VERSION1: reply.Payload = s.Version1; break;
    case ZEL_CMD_VERSION2: reply.Payload = s.Version2; break;
    case ZEL_CMD_SERIAL_NO: reply.Payload = s.SerialNo; break;
    case ZEL_CMD_GRAVITY:
      reply.Payload = FGravityText ? *FGravityText
                                   : std::to_string(s.AdjustGravity) + " " + std::to_string(s.ApplyGravity);
      break;
    case ZEL_CMD_UNPROTECT: FUnprotected = true; break;
    case ZEL_CMD_PROTECT: FUnprotected = false; break;
    case ZEL_CMD_WRITE_GRAVITY: {
      auto bytes = scalewire::FromHex(req.Argument);
      reply.Ok = FUnprotected && bytes && bytes->size() == 8;
      if (reply.Ok) {
        uint32_t adjust = BigEndian32(*bytes, 0), apply = BigEndian32(*bytes, 4);
        auto inRange = [](uint32_t v) { return v >= kGravityMin && v <= kGravityMax; };
        reply.Ok = inRange(adjust) && inRange(apply);
        if (reply.Ok) {
          FState.AdjustGravity = static_cast<int32_t>(adjust);
          FState.ApplyGravity = static_cast<int32_t>(apply);
        }
      }
      break;
    }
    default: reply.Ok = false; break;
  }
  return scalewire::FormatReply(reply);
}

bool TScaleSimulator::Control(const std::string& line) {
  std::istringstream in(line);
  std::string word, arg;
  in >> word;
  std::getline(in >> std::ws, arg);
  if (word == "fail" && !arg.empty()) {
    SetFail(arg, true);
  } else if (word == "pass" && !arg.empty()) {
    SetFail(arg, false);
  } else if (word == "gravity-text") {
    SetGravityText(arg);
  } else if (word == "gravity-int") {
    SetGravityText(std::nullopt);
  } else if (word == "stream" && (arg == "on" || arg == "off")) {
    SetStreaming(arg == "on");
  } else if (word == "frames" && (arg == "weight" || arg == "text")) {
    SetFrames(arg == "text" ? TFrameKind::Text : TFrameKind::Weight);
  } else if (word == "load") {
    std::istringstream a(arg);
    std::string grams, how;
    a >> grams >> how;
    auto g = scalewire::ParseInt(grams);
    if (!g || (!how.empty() && how != "stable" && how != "moving")) return false;
    SetLoad(*g, how != "moving");
  } else if (word == "serial" && !arg.empty()) {
    std::lock_guard lk(FLock);
    FState.SerialNo = arg;
  } else {
    return false;
  }
  return true;
}

void TScaleSimulator::SetFail(const std::string& name, bool fail) {
  std::lock_guard lk(FLock);
  if (fail)
    FFailing.insert(name);
  else
    FFailing.erase(name);
}

void TScaleSimulator::SetGravityText(std::optional<std::string> text) {
  std::lock_guard lk(FLock);
  FGravityText = std::move(text);
}

void TScaleSimulator::SetStreaming(bool on) {
  std::lock_guard lk(FLock);
  FStreaming = on;
}

void TScaleSimulator::SetFrames(TFrameKind kind) {
  std::lock_guard lk(FLock);
  FFrames = kind;
}

void TScaleSimulator::SetLoad(int32_t grams, bool stable) {
  std::lock_guard lk(FLock);
  FLoad = grams;
  FStable = stable;
}

int TScaleSimulator::RequestCount(const std::string& name) const {
  std::lock_guard lk(FLock);
  if (!name.empty()) {
    auto it = FRequests.find(name);
    return it == FRequests.end() ? 0 : it->second;
  }
  int n = 0;
  for (auto& [k, v] : FRequests) n += v;
  return n;
}

bool TScaleSimulator::Unprotected() const {
  std::lock_guard lk(FLock);
  return FUnprotected;
}

bool TScaleSimulator::AutoMode() const {
  std::lock_guard lk(FLock);
  return FAuto;
}

TScaleModuleState TScaleSimulator::State() const {
  std::lock_guard lk(FLock);
  return FState;
}

}  // namespace zel::sim

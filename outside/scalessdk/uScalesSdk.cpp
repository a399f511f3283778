// ScalesSDK over a serial port: one request line at a time answered by one reply line, and weight lines that
// the module streams in automatic mode, handed to the registered callback on the library's reader thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "outside/scalessdk/include/ScalesSDK.h"
#include "outside/scalessdk/uScaleWire.h"
#include "platform/uDriveMap.h"
#include "platform/uTtyPort.h"

namespace {

using namespace zel;
using scalewire::TReply;

constexpr int kBaudRate = 115200;
constexpr auto kReplyTimeout = std::chrono::milliseconds(1000);

std::string DevicePath(const char* port) { return platform::TPortMap().Device(port); }

class TModuleLink {
 public:
  ~TModuleLink() { Close(); }

  bool Open(const char* port) {
    std::lock_guard req(FRequestLock);
    CloseLocked();
    if (!port || !*port) return false;
    if (!FPort.Open(DevicePath(port), kBaudRate)) return false;
    FReader = std::thread([this] { ReadLoop(); });
    return true;
  }

  void Close() {
    std::lock_guard req(FRequestLock);
    CloseLocked();
  }

  // Sends one request line and waits for the reply of the same name. Nullopt when not open or not answered.
  std::optional<TReply> Request(const std::string& name, const std::string& argument) {
    std::lock_guard req(FRequestLock);
    if (!FPort.IsOpen()) return std::nullopt;
    {
      std::lock_guard lk(FReplyLock);
      FAwaited = name;
      FReply.reset();
    }
    std::string line = name + (argument.empty() ? "" : " " + argument) + "\r\n";
    if (!FPort.Write(line.data(), line.size())) return std::nullopt;
    std::unique_lock lk(FReplyLock);
    FReplyCv.wait_for(lk, kReplyTimeout, [this] { return FReply.has_value(); });
    FAwaited.clear();
    return std::exchange(FReply, std::nullopt);
  }

  std::atomic<ZEL_ModuleCallBack> Callback{nullptr};
  std::atomic<bool> AutoMode{false};

 private:
  void CloseLocked() {
    if (!FPort.IsOpen()) return;
    if (AutoMode.exchange(false)) FPort.Write("STOP\r\n", 6, 200);  // the module stops streaming
    FPort.Interrupt();
    if (FReader.joinable()) FReader.join();
    FPort.Close();
  }

  void ReadLoop() {
    scalewire::TLineSplitter splitter;
    char buf[512];
    for (;;) {
      int n = FPort.Read(buf, sizeof buf, 1000);
      if (n < 0) break;
      splitter.Feed(buf, static_cast<size_t>(n), [this](const std::string& line) { HandleLine(line); });
    }
  }

  void HandleLine(const std::string& line) {
    if (auto w = scalewire::ParseWeight(line)) {
      ZEL_ModuleCallBack cb = Callback.load();
      if (cb && AutoMode.load()) cb(w->Frame.c_str(), w->Grams);
      return;
    }
    if (auto r = scalewire::ParseReply(line)) {
      std::lock_guard lk(FReplyLock);
      if (!FAwaited.empty() && r->Name == FAwaited && !FReply) {
        FReply = std::move(*r);
        FReplyCv.notify_all();
      }
    }
  }

  std::mutex FRequestLock;
  platform::TTtyPort FPort;
  std::thread FReader;
  std::mutex FReplyLock;
  std::condition_variable FReplyCv;
  std::string FAwaited;
  std::optional<TReply> FReply;
};

// The auxiliary port: bytes in and out, nothing interpreted.
class TAuxSerial {
 public:
  ~TAuxSerial() { Destroy(); }

  bool Create(const char* port, int baud) {
    std::lock_guard lk(FLock);
    DestroyLocked();
    if (!port || !*port || !FPort.Open(DevicePath(port), baud)) return false;
    FReader = std::thread([this] {
      char buf[512];
      for (;;) {
        int n = FPort.Read(buf, sizeof buf, 1000);
        if (n < 0) break;
        ZEL_SerialReceive cb = Callback.load();
        if (n > 0 && cb) cb(buf, n);
      }
    });
    return true;
  }

  void Destroy() {
    std::lock_guard lk(FLock);
    DestroyLocked();
  }

  bool Write(const void* data, int32_t len) {
    std::lock_guard lk(FLock);
    return FPort.IsOpen() && data && len >= 0 && FPort.Write(data, static_cast<size_t>(len));
  }

  std::atomic<ZEL_SerialReceive> Callback{nullptr};

 private:
  void DestroyLocked() {
    if (!FPort.IsOpen()) return;
    FPort.Interrupt();
    if (FReader.joinable()) FReader.join();
    FPort.Close();
  }

  std::mutex FLock;
  platform::TTtyPort FPort;
  std::thread FReader;
};

TModuleLink& Module() {
  static TModuleLink link;
  return link;
}

TAuxSerial& Aux() {
  static TAuxSerial aux;
  return aux;
}

std::atomic<int32_t> LastResult{0};

int32_t Result(bool ok) {
  int32_t r = ok ? 1 : 0;
  LastResult = r;
  return r;
}

// A module operation without data: "<word>[ <argument>]" answered by OK or ER.
int32_t Simple(const std::string& word, const std::string& argument = {}) {
  auto r = Module().Request(word, argument);
  return Result(r && r->Ok);
}

// Writes a reply payload to the caller's output in the layout of its command.
bool StoreOutput(uint32_t command, const std::string& payload, void* output) {
  auto shape = scalewire::ShapeOf(command);
  switch (shape.Kind) {
    case scalewire::TPayloadKind::None:
      return true;
    case scalewire::TPayloadKind::Ints: {
      auto ints = scalewire::ParseInts(payload, shape.Count);
      if (!ints) return false;
      if (output) {
        auto* p = static_cast<unsigned char*>(output);
        for (int32_t v : *ints) {
          auto u = static_cast<uint32_t>(v);
          for (int b = 0; b < 4; ++b) *p++ = static_cast<unsigned char>(u >> (8 * b));
        }
      }
      return true;
    }
    case scalewire::TPayloadKind::Text: {
      if (payload.size() > scalewire::kMaxText || payload.find('\0') != std::string::npos) return false;
      if (output) {
        std::memcpy(output, payload.data(), payload.size());
        static_cast<char*>(output)[payload.size()] = '\0';
      }
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" {

int32_t ZEL_ModuleSend(uint32_t command, int32_t reserved, const void* input, int32_t inputLength, void* output) {
  if (reserved != 0 || inputLength < 0 || inputLength > 256 || (inputLength > 0 && !input)) return Result(false);
  auto r = Module().Request(scalewire::CommandName(command), scalewire::ToHex(input, static_cast<size_t>(inputLength)));
  return Result(r && r->Ok && StoreOutput(command, r->Payload, output));
}

int32_t ZEL_SetModuleCallBack(ZEL_ModuleCallBack callback) {
  Module().Callback = callback;
  return 1;
}

int32_t ZEL_Close(void) {
  Module().Close();
  return 1;
}

int32_t ZEL_Open(const char* port) { return Result(Module().Open(port)); }

int32_t ZEL_SetAutoMode(void) {
  int32_t r = Simple("AUTO");
  if (r == 1) Module().AutoMode = true;
  return r;
}

int32_t ZEL_Tare(void) { return Simple("TARE"); }
int32_t ZEL_Zero(void) { return Simple("ZERO"); }
int32_t ZEL_PowOnZero(void) { return Simple("POWZERO"); }
int32_t ZEL_PreTare(int32_t grams) { return Simple("PRETARE", std::to_string(grams)); }
int32_t ZEL_ExitTare(void) { return Simple("EXITTARE"); }
int32_t ZEL_GetResult(void) { return LastResult.load(); }

int32_t ZEL_CreateSerial(const char* port, int32_t baudRate) { return Aux().Create(port, baudRate) ? 1 : 0; }

int32_t ZEL_DestroySerial(void) {
  Aux().Destroy();
  return 1;
}

int32_t ZEL_WriteSerial(const void* data, int32_t length) { return Aux().Write(data, length) ? 1 : 0; }

int32_t ZEL_SetSerialOnReceive(ZEL_SerialReceive callback) {
  Aux().Callback = callback;
  return 1;
}

}  // extern "C"

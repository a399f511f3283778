// A weighing module on a pseudo-terminal: answers the commands of ScalesSDK's line protocol, streams weight
// frames in automatic mode, and can be told to misbehave (refuse a command, answer gravity that is not a
// whole number, stop streaming). Used by the simulator program and, in-process, by tests.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/uTtyPort.h"

namespace zel::sim {

struct TScaleModuleState {
  std::string SerialNo = "ZL20240601001";
  std::string Version1 = "ZEL-AD V1.2.0";
  std::string Version2 = "ZEL-FW V2.0.3";
  int32_t Seal = 0;              // 1: seal broken
  int32_t Reserved = 0;
  int32_t FullValue = 15;        // kg
  int32_t FullLevelIndex = 5;    // 1..8
  int32_t PrecisionIndex = 4;    // 0..9
  int32_t TempCompensation = 1;
  int32_t AdjustGravity = 9794000;  // calibration site, micro m/s²
  int32_t ApplyGravity = 9793600;   // site of use
  int32_t WindLevel = 2;
};

enum class TFrameKind { Weight, Text };

class TScaleSimulator {
 public:
  explicit TScaleSimulator(TScaleModuleState state = {});
  ~TScaleSimulator();
  TScaleSimulator(const TScaleSimulator&) = delete;
  TScaleSimulator& operator=(const TScaleSimulator&) = delete;

  // Creates the pseudo-terminal and starts answering. False when no pseudo-terminal could be made.
  bool Start();
  void Stop();
  // The device path the library opens.
  std::string PortPath() const;

  // Control words, also read by the program from its standard input:
  //   fail <name> | pass <name>      refuse (ER) or answer again the command <name> (e.g. 50080000, AUTO)
  //   gravity-text <text> | gravity-int
  //                                  answer the gravity query with <text> instead of two integers / normally
  //   stream on|off                  send weight frames in automatic mode or not
  //   frames weight|text             "A" weight frames or the text frames
  //   load <grams> [stable|moving]   what lies on the platform
  //   serial <text>                  the serial number
  // Answers false for a word it does not know.
  bool Control(const std::string& line);

  void SetFail(const std::string& name, bool fail);
  void SetGravityText(std::optional<std::string> text);
  void SetStreaming(bool on);
  void SetFrames(TFrameKind kind);
  void SetLoad(int32_t grams, bool stable);

  // Requests received with this name ("" = all names) since Start.
  int RequestCount(const std::string& name = {}) const;
  bool Unprotected() const;
  bool AutoMode() const;
  TScaleModuleState State() const;

 private:
  void Run();
  std::string Answer(const std::string& line);
  std::string FrameLine();

  mutable std::mutex FLock;
  TScaleModuleState FState;
  std::set<std::string> FFailing;
  std::optional<std::string> FGravityText;
  std::map<std::string, int> FRequests;
  bool FStreaming = true;
  TFrameKind FFrames = TFrameKind::Weight;
  bool FAuto = false;
  bool FUnprotected = false;
  int32_t FLoad = 0;
  bool FStable = true;
  int32_t FZeroOffset = 0;
  int32_t FTare = 0;

  platform::TTtyPort FPort;
  std::thread FThread;
  std::atomic<bool> FStop{false};
};

}  // namespace zel::sim

// TZELCS1, the driver of the terminal's weighing module: identity and calibration queries, gravity writes in
// unprotected mode, zero and tare, and the live weight record fed by the module's weight frames.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/uScalesLib.h"
#include "platform/uDriveMap.h"

namespace zel {

enum class TTareModeMume : uint8_t { None, Normal, Prefabricate, BulkPLU };

// The live weight record.
struct TScaleWeightInfo {
  int32_t NetWForG = 0;          // net weight in whole grams
  int32_t LastStabledW = 0;      // NetWForG of the last stable frame
  std::string NetWeight;         // as displayed
  std::string TareWeight;
  std::string GrossWeight;
  std::string UnitName;          // "kg", "g" or the unit field of a text frame
  bool ZeroFlag = false;
  bool FlowFlag = false;         // overload, or no frame for more than 3000 ms (in copies handed out)
  bool StableFlag = false;
  bool UnStabledFlag = false;    // latched: weight moved or platform near empty since last cleared
  bool AIUnStabledFlag = false;  // the same kind of marker for the recognition side
  TTareModeMume TareMode = TTareModeMume::None;
  bool AutoTare = false;
  bool EmptyWeight = false;      // latched: net weight fell under 10 g
};

class TZELCS1 {
 public:
  // Binds libScalesSDK.so from `libFolder` (the program folder by default) and registers the module
  // callback. Port names given to Open go through `ports` before they reach the library.
  explicit TZELCS1(platform::TPortMap ports = {}, const std::string& libFolder = DefaultLibFolder());
  // The same over a ready function table instead of the library file.
  explicit TZELCS1(const TScalesApi& api, platform::TPortMap ports = {});
  // ExitTare, Close, then unbinds the library. Clear CurrentScale first when it names this driver.
  virtual ~TZELCS1();
  TZELCS1(const TZELCS1&) = delete;
  TZELCS1& operator=(const TZELCS1&) = delete;

  bool Open(const std::string& sname, int nrate);
  bool Open(bool cs);  // the terminal's module on COM2
  void Close();        // leaves isOpen as it was
  bool isOpen() const { return FIsOpen; }

  std::string getSNName();
  std::string getVersion(int ntype);
  int Zero();
  int Tare(int nTare, bool Auto);
  int ExitTare();
  std::string ReadGravity();
  std::string ReadAdjustGravity();
  std::string ReadApplyGravity();
  std::string ReadState();
  std::string ReadFullValue();
  std::string ReadFullType();
  std::string ReadWinCloudFullType();
  std::string ReadWindLevel();
  bool EnterUnprotect();
  bool ExitUnprotect();
  int SetAdjust(const std::string& jzValue, const std::string& syValue);

  // Copies the live record; see the staleness rule in the source.
  bool geTScaleWeightInfo(TScaleWeightInfo& swInfo, bool isUPFlag);
  // Sets UnStabledFlag of the current driver (CurrentScale) and clears its EmptyWeight.
  static void setUnStabledFlag(bool Value);

  // One weight frame as the module callback delivers it (`text` ANSI, `W` gross grams).
  void HandleFrame(const char* text, int32_t W);

  int32_t ScaleRang() const { return fScaleRang; }
  void SetAutoTare(bool value);

  int32_t FAPPTare = 0;   // tare held by the application, grams
  bool FUnitOfG = false;  // report text frames in grams

  static std::string DefaultLibFolder();

 private:
  void Init();
  bool ModuleSend(uint32_t command, const void* input, int32_t inputLength, void* output);
  std::string QueryText(uint32_t command);
  bool QueryState(int32_t (&state)[6]);
  bool QueryGravity(int32_t& adjust, int32_t& apply);
  int ZEL_SetAdjust(const std::string& jzValue, const std::string& syValue);
  // The two frame formats: a text frame (more than 6 fields, the first not "A") carries the module's own texts;
  // a weight frame (first field "A") carries the gross grams `W`, net of the application's tare. Under fScaleFock.
  void HandleTextFrame(const std::vector<std::string>& f, uint32_t now);
  void HandleWeightFrame(const std::vector<std::string>& f, int32_t W);

  std::mutex fScaleFock;
  std::string fVersion1;
  std::string fVersion2;
  int32_t fScaleRang = 0;
  TScaleWeightInfo fScaleInfo;
  bool FAutoTare = false;
  bool FIsOpen = false;
  std::string FSN;
  uint32_t FAIStopTime = 0;
  TScalesLib FLib;
  platform::TPortMap FPorts;
};

// The driver that the module callback updates; null while none. Setting it waits for a frame being handled,
// so after SetCurrentScale(nullptr) no callback still uses the previous driver.
TZELCS1* CurrentScale();
void SetCurrentScale(TZELCS1* scale);

// Millisecond tick count (wraps like a 32-bit tick) and the tick of the last frame received, initially 0.
uint32_t ScaleTickCount();
extern std::atomic<uint32_t> LastFrameTick;
// Replaces the tick source (tests drive time by hand); null restores the clock.
void SetScaleTickSource(uint32_t (*source)());

}  // namespace zel

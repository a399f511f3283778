// The weighing-module driver over ScalesSDK.
#include "devices/uScaleCs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "common/uSafeCall.h"
#include "devices/uDecimal.h"
#include "devices/uZelScaleDefineCmd.h"
#include "platform/uCodePage.h"
#include "platform/uOsProcess.h"

namespace zel {

std::atomic<uint32_t> LastFrameTick{0};

namespace {

std::mutex gCurrentLock;  // held while a frame is handled, so a driver is never released under a callback
TZELCS1* gCurrent = nullptr;
std::atomic<uint32_t (*)()> gTickSource{nullptr};

// The module's text replies share one buffer; command operations run on one thread at a time.
char gReplyBuffer[ZEL_TextReplySize];

const char* const kPrecisionNames[10] = {"4量程超高精度", "3量程超高精度", "3量程高精度", "2量程超高精度", "2量程高精度",
                                         "2量程中精度",   "1量程超高精度", "1量程中精度", "1量程高精度",   "1量程低精度"};
const char* const kFullLevelNames[9] = {"", "g", "10g", "100g", "1kg", "10kg", "100kg", "1t", "10t"};

// Names for indexes outside the tables are empty: a grade the module does not define is not reported.
std::string FullLevelName(int32_t index) { return index >= 1 && index <= 8 ? kFullLevelNames[index] : ""; }
std::string PrecisionName(int32_t index) { return index >= 0 && index <= 9 ? kPrecisionNames[index] : ""; }
std::string CloudFullType(int32_t index) { return index >= 1 && index <= 8 ? std::to_string(index) : ""; }

void ModuleCallBack(const char* frame, int32_t weight) {
  std::lock_guard g(gCurrentLock);
  if (gCurrent) gCurrent->HandleFrame(frame, weight);
}

// "0.000" of a gram count in kilograms, exactly.
std::string Kilograms(int64_t grams) {
  uint64_t a = static_cast<uint64_t>(grams < 0 ? -grams : grams);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%llu.%03llu", grams < 0 ? "-" : "", static_cast<unsigned long long>(a / 1000),
                static_cast<unsigned long long>(a % 1000));
  return buf;
}

std::vector<std::string> SplitFields(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

[[noreturn]] void NotAFloat(std::string_view text) {
  throw std::invalid_argument("'" + std::string(text) + "' is not a valid floating point value");
}

uint32_t DefaultTick() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool Stale(uint32_t now, uint32_t since, uint32_t limit) { return now - since > limit; }

// A weight text of a frame in grams; nullopt when it is no number or beyond 32 bits.
std::optional<int32_t> Grams(const std::string& field) {
  auto v = ScaledDecimal(field, 3);
  if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(*v);
}

// More than 20 g away from the last stable weight.
bool MovedFrom(int32_t net, int32_t lastStable) {
  int64_t d = int64_t(net) - lastStable;
  return d > 20 || d < -20;
}


}  // namespace

TZELCS1* CurrentScale() {
  std::lock_guard g(gCurrentLock);
  return gCurrent;
}

void SetCurrentScale(TZELCS1* scale) {
  std::lock_guard g(gCurrentLock);
  gCurrent = scale;
}

uint32_t ScaleTickCount() {
  auto source = gTickSource.load();
  return source ? source() : DefaultTick();
}

void SetScaleTickSource(uint32_t (*source)()) { gTickSource = source; }

std::string TZELCS1::DefaultLibFolder() { return platform::ExecutableFolder(); }

TZELCS1::TZELCS1(platform::TPortMap ports, const std::string& libFolder) : FPorts(std::move(ports)) {
  FLib.Bind(libFolder);
  Init();
}

TZELCS1::TZELCS1(const TScalesApi& api, platform::TPortMap ports) : FPorts(std::move(ports)) {
  FLib.BindTable(api);
  Init();
}

void TZELCS1::Init() {
  fScaleInfo.EmptyWeight = true;
  fScaleInfo.AIUnStabledFlag = true;
  fScaleInfo.NetWeight = fScaleInfo.TareWeight = fScaleInfo.GrossWeight = "0.000";
  fScaleInfo.UnitName = "kg";
  SafeRun("TZELCS1.Create: ", [&] {
    if (FLib.Api().ZEL_SetModuleCallBack) FLib.Api().ZEL_SetModuleCallBack(&ModuleCallBack);
  });
}

TZELCS1::~TZELCS1() {
  {
    std::lock_guard g(gCurrentLock);
    if (gCurrent == this) gCurrent = nullptr;
  }
  ExitTare();
  Close();
  SafeRun("TZELCS1.Destroy: ", [&] { FLib.Unbind(); });
}

bool TZELCS1::ModuleSend(uint32_t command, const void* input, int32_t inputLength, void* output) {
  if (!FIsOpen) return false;
  auto send = FLib.Api().ZEL_ModuleSend;
  return send && send(command, 0, input, inputLength, output) == 1;
}

std::string TZELCS1::QueryText(uint32_t command) {
  std::memset(gReplyBuffer, 0, sizeof gReplyBuffer);
  if (!ModuleSend(command, nullptr, 0, gReplyBuffer)) return {};
  return platform::AnsiToUtf8(std::string(gReplyBuffer, strnlen(gReplyBuffer, sizeof gReplyBuffer)));
}

bool TZELCS1::QueryState(int32_t (&state)[6]) {
  unsigned char raw[6 * 4] = {};
  if (!ModuleSend(ZEL_CMD_GetState, nullptr, 0, raw)) return false;
  for (int i = 0; i < 6; ++i)
    state[i] = static_cast<int32_t>(uint32_t(raw[4 * i]) | uint32_t(raw[4 * i + 1]) << 8 |
                                    uint32_t(raw[4 * i + 2]) << 16 | uint32_t(raw[4 * i + 3]) << 24);
  return true;
}

bool TZELCS1::QueryGravity(int32_t& adjust, int32_t& apply) {
  unsigned char raw[8] = {};
  if (!ModuleSend(ZEL_CMD_GetGravity, nullptr, 0, raw)) return false;
  auto le = [&](int at) {
    return static_cast<int32_t>(uint32_t(raw[at]) | uint32_t(raw[at + 1]) << 8 | uint32_t(raw[at + 2]) << 16 |
                                uint32_t(raw[at + 3]) << 24);
  };
  adjust = le(0);
  apply = le(4);
  return true;
}

bool TZELCS1::Open(const std::string& sname, int /*nrate*/) {
  return SafeCall("TZELCS1.Open(sname: string; nrate: Integer): ", false, [&] {
    const TScalesApi& api = FLib.Api();
    if (api.ZEL_Close) api.ZEL_Close();
    std::string port = platform::Utf8ToAnsi(FPorts.Device(sname));
    if (!api.ZEL_Open || api.ZEL_Open(port.c_str()) != 1) return false;
    if (!api.ZEL_SetAutoMode || api.ZEL_SetAutoMode() != 1) {
      if (api.ZEL_Close) api.ZEL_Close();
      return false;
    }
    FIsOpen = true;
    for (int attempt = 0; attempt < 3; ++attempt) {
      int32_t state[6];
      if (QueryState(state)) {
        fScaleRang = static_cast<int32_t>(int64_t(state[2]) * 1000);
        break;
      }
    }
    return true;
  });
}

bool TZELCS1::Open(bool /*cs*/) {
  return SafeCall("TZELCS1.Open: ", false, [&] { return Open("COM2", 115200); });
}

void TZELCS1::Close() {
  SafeRun("TZELCS1.Close: ", [&] {
    if (FLib.Api().ZEL_Close) FLib.Api().ZEL_Close();
  });
}

std::string TZELCS1::getSNName() {
  return SafeCall("TZELCS1.getSNName: ", std::string(), [&] { return QueryText(ZEL_CMD_GetSN); });
}

std::string TZELCS1::getVersion(int ntype) {
  return SafeCall("TZELCS1.getVersion: ", std::string(), [&] {
    std::string& cache = ntype == 0 ? fVersion1 : fVersion2;
    if (cache.empty()) cache = QueryText(ntype == 0 ? ZEL_CMD_GetVersion1 : ZEL_CMD_GetVersion2);
    return cache;
  });
}

int TZELCS1::Zero() {
  return SafeCall("TZELCS1.Zero: ", 0, [&] {
    if (!FIsOpen) return 0;
    const TScalesApi& api = FLib.Api();
    uint32_t now = ScaleTickCount();
    // Frames stopped: the module left automatic mode (it restarts), so ask for it again before zeroing.
    if (Stale(now, LastFrameTick, 3000)) {
      LastFrameTick = now;
      if (api.ZEL_SetAutoMode) api.ZEL_SetAutoMode();
    }
    return api.ZEL_Zero ? static_cast<int>(api.ZEL_Zero()) : 0;
  });
}

int TZELCS1::Tare(int /*nTare*/, bool /*Auto*/) {
  return SafeCall("TZELCS1.Tare: ", 0, [&] {
    if (!FIsOpen || !FLib.Api().ZEL_Tare) return 0;
    return static_cast<int>(FLib.Api().ZEL_Tare());
  });
}

int TZELCS1::ExitTare() {
  return SafeCall("TZELCS1.ExitTare: ", 0, [&] {
    if (!FIsOpen || !FLib.Api().ZEL_ExitTare) return 0;
    return static_cast<int>(FLib.Api().ZEL_ExitTare());
  });
}

std::string TZELCS1::ReadGravity() {
  return SafeCall("TZELCS1.ReadGravity: ", std::string("读取重力加速度值: Fail!"), [&] {
    int32_t adjust = 0, apply = 0;
    if (!QueryGravity(adjust, apply)) return std::string("读取重力加速度值: Fail!");
    return "读取重力加速度值:  \r\n    校准地: " + std::to_string(adjust) + "\r\n" + "    使用地: " + std::to_string(apply);
  });
}

std::string TZELCS1::ReadAdjustGravity() {
  return SafeCall("TZELCS1.ReadAdjustGravity: ", std::string(), [&] {
    int32_t adjust = 0, apply = 0;
    return QueryGravity(adjust, apply) ? std::to_string(adjust) : std::string();
  });
}

std::string TZELCS1::ReadApplyGravity() {
  return SafeCall("TZELCS1.ReadApplyGravity: ", std::string(), [&] {
    int32_t adjust = 0, apply = 0;
    return QueryGravity(adjust, apply) ? std::to_string(apply) : std::string();
  });
}

std::string TZELCS1::ReadState() {
  return SafeCall("TZELCS1.ReadState: ", std::string("读取状态: Fail!"), [&] {
    int32_t s[6];
    if (!QueryState(s)) return std::string("读取状态: Fail!");
    return std::string("读取状态:  \r\n    铅封:    ") + (s[0] == 1 ? "已破坏" : "保护状态") + "\r\n" +
           "    满重值:  " + std::to_string(s[2]) + "\r\n" + "    满重级别:" + FullLevelName(s[3]) + "\r\n" +
           "    精度:    " + PrecisionName(s[4]) + "\r\n" + "    温度补偿:" + std::to_string(s[5]);
  });
}

std::string TZELCS1::ReadFullValue() {
  return SafeCall("TZELCS1.ReadFullValue: ", std::string(), [&] {
    int32_t s[6];
    return QueryState(s) ? std::to_string(s[2]) : std::string();
  });
}

std::string TZELCS1::ReadFullType() {
  return SafeCall("TZELCS1.ReadFullType: ", std::string(), [&] {
    int32_t s[6];
    return QueryState(s) ? FullLevelName(s[3]) : std::string();
  });
}

std::string TZELCS1::ReadWinCloudFullType() {
  return SafeCall("TZELCS1.ReadWinCloudFullType: ", std::string(), [&] {
    int32_t s[6];
    return QueryState(s) ? CloudFullType(s[3]) : std::string();
  });
}

std::string TZELCS1::ReadWindLevel() {
  return SafeCall("TZELCS1.ReadWindLevel: ", std::string("读取抗风等级Fail!"), [&] {
    unsigned char raw[4] = {};
    if (!ModuleSend(ZEL_CMD_GetWindLevel, nullptr, 0, raw)) return std::string("读取抗风等级Fail!");
    int32_t level = static_cast<int32_t>(uint32_t(raw[0]) | uint32_t(raw[1]) << 8 | uint32_t(raw[2]) << 16 |
                                         uint32_t(raw[3]) << 24);
    return "读取抗风等级: " + std::to_string(level);
  });
}

bool TZELCS1::EnterUnprotect() {
  return SafeCall("TZELCS1.EnterUnprotect: ", false,
                  [&] { return ModuleSend(ZEL_CMD_EnterUnprotect, nullptr, 0, nullptr); });
}

bool TZELCS1::ExitUnprotect() {
  return SafeCall("TZELCS1.ExitUnprotect: ", false,
                  [&] { return ModuleSend(ZEL_CMD_ExitUnprotect, nullptr, 0, nullptr); });
}

int TZELCS1::ZEL_SetAdjust(const std::string& jzValue, const std::string& syValue) {
  return SafeCall("TZELCS1.ZEL_SetAdjust: ", 0, [&] {
    if (!FIsOpen) return 0;
    // Exact decimal arithmetic: 9.7949 must become 9794900, which binary floating point truncates to 9794899.
    auto micro = [](const std::string& text) {
      auto v = ScaledDecimal(text, 6);
      if (!v) NotAFloat(text);
      return *v;
    };
    int64_t jz = micro(jzValue), sy = micro(syValue);
    auto inRange = [](int64_t v) { return v >= 9750000 && v <= 9832700; };
    if (!inRange(jz)) return 2;
    if (!inRange(sy)) return 3;
    unsigned char data[8];
    for (int i = 0; i < 4; ++i) {
      data[i] = static_cast<unsigned char>(static_cast<uint32_t>(jz) >> (24 - 8 * i));
      data[4 + i] = static_cast<unsigned char>(static_cast<uint32_t>(sy) >> (24 - 8 * i));
    }
    return ModuleSend(ZEL_CMD_SetGravity, data, 8, nullptr) ? 1 : 0;
  });
}

int TZELCS1::SetAdjust(const std::string& jzValue, const std::string& syValue) {
  return SafeCall("TZELCS1.SetAdjust: ", 0, [&] {
    EnterUnprotect();
    int result = ZEL_SetAdjust(jzValue, syValue);  // catches its own errors, so protection is always restored
    ExitUnprotect();
    return result;
  });
}

bool TZELCS1::geTScaleWeightInfo(TScaleWeightInfo& swInfo, bool isUPFlag) {
  return SafeCall("TZELCS1.geTScaleWeightInfo: ", false, [&] {
    std::lock_guard lk(fScaleFock);
    swInfo = fScaleInfo;
    swInfo.AutoTare = FAutoTare;
    uint32_t elapsed = ScaleTickCount() - LastFrameTick;
    if (elapsed > 3000) {
      swInfo.StableFlag = false;
      swInfo.ZeroFlag = false;
      swInfo.FlowFlag = true;
    }
    return !isUPFlag || elapsed < 3000;
  });
}

void TZELCS1::setUnStabledFlag(bool Value) {
  SafeRun("TZELCS1.setUnStabledFlag: ", [&] {
    std::lock_guard g(gCurrentLock);
    if (!gCurrent) return;
    std::lock_guard lk(gCurrent->fScaleFock);
    gCurrent->fScaleInfo.UnStabledFlag = Value;
    gCurrent->fScaleInfo.EmptyWeight = false;
  });
}

void TZELCS1::SetAutoTare(bool value) {
  std::lock_guard lk(fScaleFock);
  FAutoTare = value;
}

void TZELCS1::HandleFrame(const char* text, int32_t W) {
  SafeRun("TZELCS1.ModuleCallBack: ", [&] {
    std::lock_guard lk(fScaleFock);
    uint32_t now = ScaleTickCount();
    LastFrameTick = now;
    std::vector<std::string> f = SplitFields(platform::AnsiToUtf8(text ? text : ""));
    if (f.size() > 6 && f[0] != "A")
      HandleTextFrame(f, now);
    else if (f.size() >= 2 && f[0] == "A")
      HandleWeightFrame(f, W);
  });
}

void TZELCS1::HandleTextFrame(const std::vector<std::string>& f, uint32_t now) {
  TScaleWeightInfo& s = fScaleInfo;
  s.TareMode = f[0] == "T" ? TTareModeMume::Normal : f[0] == "P" ? TTareModeMume::Prefabricate : TTareModeMume::None;
  s.FlowFlag = f[1] == "F";
  if (!f[2].empty()) {
    s.ZeroFlag = true;
  } else {
    auto d = ParseDecimal(f[4]);
    if (!d) return;
    s.ZeroFlag = d->Digits.empty();
  }
  auto net = Grams(f[4]);
  if (!net) return;
  s.NetWForG = *net;
  if (s.NetWForG < 10) s.UnStabledFlag = s.AIUnStabledFlag = s.EmptyWeight = true;
  if (f[1] == "S") {
    s.StableFlag = true;
    s.LastStabledW = s.NetWForG;
  } else {
    s.StableFlag = false;
    if (MovedFrom(s.NetWForG, s.LastStabledW)) {
      s.UnStabledFlag = true;
      if (Stale(now, FAIStopTime, 1000)) s.AIUnStabledFlag = true;
    }
  }
  s.UnitName = f[3];
  s.NetWeight = f[4];
  s.TareWeight = f[5];
  s.GrossWeight = f[6];
  if (FUnitOfG) {
    s.UnitName = "g";
    for (std::string* w : {&s.NetWeight, &s.TareWeight, &s.GrossWeight}) {
      auto g = Grams(*w);
      if (!g) return;
      *w = std::to_string(*g);
    }
  }
}

void TZELCS1::HandleWeightFrame(const std::vector<std::string>& f, int32_t W) {
  TScaleWeightInfo& s = fScaleInfo;
  s.NetWForG = static_cast<int32_t>(int64_t(W) - FAPPTare);
  s.TareMode = TTareModeMume::None;
  s.FlowFlag = false;
  s.ZeroFlag = W == 0;
  if (f[1] == "S") {
    s.StableFlag = true;
    s.LastStabledW = s.NetWForG;
    if (s.NetWForG <= 10) s.UnStabledFlag = s.AIUnStabledFlag = true;
  } else {
    s.StableFlag = false;
    if (MovedFrom(s.NetWForG, s.LastStabledW)) s.UnStabledFlag = s.AIUnStabledFlag = true;
  }
  s.UnitName = "kg";
  s.NetWeight = Kilograms(s.NetWForG);
  s.TareWeight = Kilograms(FAPPTare);
  s.GrossWeight = Kilograms(W);
}

}  // namespace zel

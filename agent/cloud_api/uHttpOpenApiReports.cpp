// THttpOpenApi device reports: heartbeat, equipment versions, physical model, WLAN list, application list with
// its change filter, AI library address. Each sends only what changed since the cloud last accepted a report.
#include <chrono>
#include <type_traits>

#include "agent/cloud_api/uHttpOpenApi.h"
#include "common/uLogClass.h"
#include "common/uSafeCall.h"

namespace zel {
namespace {

int64_t UtcNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Adds `key` to `obj` as {"value": v, "time": now} when the value differs from the last accepted one.
template <class T>
void AddChanged(TJson& obj, const char* key, const T& now, const T& last) {
  if (now == last) return;
  TJson item = TJson::object();
  if constexpr (std::is_same_v<T, std::string>)
    JsonSetStr(item, "value", now);
  else
    JsonSetInt(item, "value", now);
  JsonSetInt64(item, "time", UtcNow());
  JsonSetObj(obj, key, std::move(item));
}

TJson ParamMembers(const TParaminfo& a, const TParaminfo& l) {
  TJson o = TJson::object();
  AddChanged(o, "resolution", a.resolution, l.resolution);
  AddChanged(o, "screnndpi", a.screnndpi, l.screnndpi);
  AddChanged(o, "systemmusicvolume", a.systemmusicvolume, l.systemmusicvolume);
  AddChanged(o, "totalMemory", a.totalMemory, l.totalMemory);
  AddChanged(o, "availablememory", a.availablememory, l.availablememory);
  AddChanged(o, "totalStorage", a.totalStorage, l.totalStorage);
  AddChanged(o, "availableStorage", a.availableStorage, l.availableStorage);
  AddChanged(o, "curcpufreq", a.curcpufreq, l.curcpufreq);
  AddChanged(o, "cputher", a.cputher, l.cputher);
  AddChanged(o, "systemType", a.systemType, l.systemType);
  AddChanged(o, "model", a.model, l.model);
  AddChanged(o, "scaleType", a.scaleType, l.scaleType);
  AddChanged(o, "scaleRange", a.scaleRange, l.scaleRange);
  AddChanged(o, "adjustGravity", a.adjustGravity, l.adjustGravity);
  AddChanged(o, "applyGravity", a.applyGravity, l.applyGravity);
  AddChanged(o, "brightness", a.brightness, l.brightness);
  AddChanged(o, "labelVersion", a.labelVersion, l.labelVersion);
  AddChanged(o, "labelMileage", a.labelMileage, l.labelMileage);
  AddChanged(o, "labelLevel", a.labelLevel, l.labelLevel);
  AddChanged(o, "labelConc", a.labelConc, l.labelConc);
  AddChanged(o, "labelSpeed", a.labelSpeed, l.labelSpeed);
  AddChanged(o, "posVersion", a.posVersion, l.posVersion);
  return o;
}

TJson NetworkMembers(const TNetWorkinfo& a, const TNetWorkinfo& l) {
  TJson o = TJson::object();
  AddChanged(o, "curnetwork", a.curnetwork, l.curnetwork);
  AddChanged(o, "ip", a.ip, l.ip);
  AddChanged(o, "extraip", a.extraip, l.extraip);
  AddChanged(o, "delaycalculator", a.delaycalculator, l.delaycalculator);
  AddChanged(o, "wlanmac", a.wlanmac, l.wlanmac);
  return o;
}

TJson EquipMembers(const TEquipInfo& a, const TEquipInfo& l) {
  TJson o = TJson::object();
  auto str = [&](const char* key, const std::string& now, const std::string& last) {
    if (now != last) JsonSetStr(o, key, now);
  };
  str("SoftwareVersion", a.SoftwareVersion, l.SoftwareVersion);
  str("FirmwareVersion", a.FirmwareVersion, l.FirmwareVersion);
  str("PLCversion", a.PLCversion, l.PLCversion);
  str("HMIversion", a.HMIversion, l.HMIversion);
  str("Motioncontrolversion", a.Motioncontrolversion, l.Motioncontrolversion);
  str("MotioncontrolFPGAversion", a.MotioncontrolFPGAversion, l.MotioncontrolFPGAversion);
  str("NozzlecontrolFPGAversion", a.NozzlecontrolFPGAversion, l.NozzlecontrolFPGAversion);
  if (a.aSysVersion != l.aSysVersion) JsonSetInt(o, "aSysVersion", a.aSysVersion);
  return o;
}

TJson AppElement(const TAppInfo& a) {
  TJson e = TJson::object();
  JsonSetInt(e, "AppType", a.AppType);
  JsonSetStr(e, "AppName", a.AppName);
  JsonSetStr(e, "AppImage", a.AppImage);
  JsonSetStr(e, "AppVersion", a.AppVersion);
  JsonSetInt64(e, "AppSize", a.AppSize);
  JsonSetInt(e, "DataSize", a.DataSize);
  JsonSetInt(e, "CacheSize", a.CacheSize);
  JsonSetStr(e, "PackageNames", a.PackageNames);
  JsonSetArr(e, "DataJson", TJson::array());
  return e;
}

bool SameApp(const TAppInfo& a, const TAppInfo& b) {
  return a.PackageNames == b.PackageNames && a.AppVersion == b.AppVersion && a.AppSize == b.AppSize;
}

// The entries of `from` that match no entry of `against`, in the order of `from`.
TAppInfoArr Unmatched(const TAppInfoArr& from, const TAppInfoArr& against) {
  TAppInfoArr out;
  for (const auto& a : from) {
    bool found = false;
    for (const auto& b : against)
      if (SameApp(a, b)) {
        found = true;
        break;
      }
    if (!found) out.push_back(a);
  }
  return out;
}

}  // namespace

bool THttpOpenApi::KeepLive() {
  return SafeCall("THttpOpenAPI.KeepLive: ", false, [&] {
    TJson body = Preamble();
    JsonSetInt(body, "status", 1);
    const bool ok =
        JsonAnalForCom(Exchange(openapi_path::kUploadStatus, {"心跳请求JSON: ", "心跳回复JSON: ", nullptr}, body));
    if (ok && OnKeepLiveAccepted) OnKeepLiveAccepted();
    return ok;
  });
}

bool THttpOpenApi::UpEquipInfo(const TEquipInfo& AEquipInfo) {
  return SafeCall("THttpOpenAPI.UpEquipInfo: ", false, [&] {
    TJson body = Preamble();
    TEquipInfo last;
    {
      std::lock_guard lk(FState.Lock);
      last = FState.LastEquip;
    }
    JsonSetObj(body, "EquipmentInfo", EquipMembers(AEquipInfo, last));
    const char* label = FState.FirstEquip.exchange(false) ? "首次设备信息上传JSON: " : "更新设备信息上传JSON: ";
    const bool ok = JsonAnalForCom(Exchange(openapi_path::kEquipmentInfo, {label, "设备信息回复JSON: ", nullptr}, body));
    if (ok) {
      std::lock_guard lk(FState.Lock);
      FState.LastEquip = AEquipInfo;
    }
    return ok;
  });
}

bool THttpOpenApi::UpPhyModel(const TParaminfo& AParamInfo, const TNetWorkinfo& ANetworkInfo) {
  return SafeCall("THttpOpenAPI.UpPhyModel: ", false, [&] {
    TJson body = Preamble();
    TParaminfo lastParam;
    TNetWorkinfo lastNetwork;
    {
      std::lock_guard lk(FState.Lock);
      lastParam = FState.LastParam;
      lastNetwork = FState.LastNetwork;
    }
    TJson items = TJson::object();
    JsonSetObj(items, "windowsparameterInfo", ParamMembers(AParamInfo, lastParam));
    JsonSetObj(items, "windowsnetworkInfo", NetworkMembers(ANetworkInfo, lastNetwork));
    JsonSetObj(body, "items", std::move(items));
    const char* label =
        FState.FirstPhyModel.exchange(false) ? "首次物模型参数上传JSON: " : "更新物模型参数上传JSON: ";
    const bool ok =
        JsonAnalForCom(Exchange(openapi_path::kAttributeInfo, {label, "物模型参数回复JSON: ", nullptr}, body));
    if (ok) {
      std::lock_guard lk(FState.Lock);
      FState.LastParam = AParamInfo;
      FState.LastNetwork = ANetworkInfo;
    }
    return ok;
  });
}

bool THttpOpenApi::UpWlanInfoArr(const TWlanInfoArr& AWlanInfoArr) {
  return SafeCall("THttpOpenAPI.UpWlanInfoArr: ", false, [&] {
    if (AWlanInfoArr.empty()) TLogClass::WriteLogln("THttpOpenAPI.UpWlanInfoArr: WlanInfoArr定位信息为空");
    std::string wl;
    for (size_t i = 0; i < AWlanInfoArr.size(); ++i) {
      if (i) wl += ';';
      wl += AWlanInfoArr[i].Mac + "," + AWlanInfoArr[i].dBm;
    }
    TJson body = Preamble();
    std::string last;
    {
      std::lock_guard lk(FState.Lock);
      last = FState.LastWlan;
    }
    if (wl == last) {
      Notify("定位信息上传终止：wlan地址表数据相同或为空：\"" + wl + "\"");
      return false;
    }
    TJson position = TJson::object();
    JsonSetStr(position, "wl", wl);
    JsonSetObj(body, "Position", std::move(position));
    const char* label = FState.FirstWlan.exchange(false) ? "首次定位信息上传JSON：" : "更新定位信息上传JSON：";
    const bool ok = JsonAnalForCom(Exchange(openapi_path::kLbsCoordinate, {label, "定位信息回复JSON：", nullptr}, body));
    if (ok) {
      std::lock_guard lk(FState.Lock);
      FState.LastWlan = wl;
    }
    return ok;
  });
}

bool THttpOpenApi::UpAppInfo(const TAppInfoArr& AAppInfoArr, const std::string& AUploadType) {
  return SafeCall("THttpOpenAPI.UpAppInfo: ", false, [&] {
    TJson body = Preamble();
    TJson list = TJson::array();
    for (const auto& a : AAppInfoArr) list.push_back(AppElement(a));
    TJson appArray = TJson::object();
    JsonSetStr(appArray, "appType", AUploadType);
    JsonSetArr(appArray, "appList", std::move(list));
    JsonSetObj(body, "appArray", std::move(appArray));
    const char* label = FState.FirstAppList.exchange(false) ? "首次应用列表上传JSON: " : "更新应用列表上传JSON：";
    return JsonAnalForCom(Exchange(openapi_path::kAppReporting, {label, "应用列表回复JSON: ", nullptr}, body));
  });
}

bool THttpOpenApi::UpAppInfoWithFilter(const TAppInfoArr& AAppInfoArr) {
  return SafeCall("THttpOpenAPI.UpAppInfoWithFilter: ", false, [&] {
    TAppInfoArr local;
    {
      std::lock_guard lk(FState.Lock);
      local = FState.LocalApps;
    }
    auto adopt = [&] {
      std::lock_guard lk(FState.Lock);
      FState.LocalApps = AAppInfoArr;
    };
    if (local.empty()) {
      Notify("应用列表上传筛选器：首次上传，更新当前所有应用信息");
      const bool ok = UpAppInfo(AAppInfoArr, "initialUpload");
      if (ok) adopt();
      return ok;
    }
    const TAppInfoArr added = Unmatched(AAppInfoArr, local);
    const TAppInfoArr removed = Unmatched(local, AAppInfoArr);
    // An upload the pass does not need counts as done: a pass with only additions (or only removals) must
    // still bring the local list up to date, or the same difference is sent again at every pass.
    bool addedOk = true;
    bool removedOk = true;
    if (!added.empty()) {
      Notify("应用列表上传筛选器：有新增应用，进行上传");
      addedOk = UpAppInfo(added, "addApp");
    } else {
      Notify("应用列表上传筛选器：无新增应用，不进行上传");
    }
    if (!removed.empty()) {
      Notify("应用列表上传筛选器：有卸载应用，进行上传");
      removedOk = UpAppInfo(removed, "uninstallApp");
    } else {
      Notify("应用列表上传筛选器：无卸载应用，不进行上传");
    }
    if (addedOk && removedOk) {
      if (!added.empty() || !removed.empty())
        Notify("应用列表上传筛选器：新增和卸载应用列表都同步成功，更新本地应用列表");
      adopt();
      return true;
    }
    if (!addedOk) Notify("应用列表上传筛选器：新增应用列表同步失败或列表为空，不更新本地应用列表");
    if (!removedOk) Notify("应用列表上传筛选器：卸载应用列表同步失败或列表为空，不更新本地应用列表");
    return false;
  });
}

bool THttpOpenApi::UpAiIdentifyFileQiniuUrl(const std::string& AUrl, const std::string& AVersion) {
  return SafeCall("THttpOpenAPI.UpAiIdentifyFileQiniuUrl: ", false, [&] {
    TJson body = Preamble();
    JsonSetStr(body, "file", AUrl);
    JsonSetStr(body, "version", AVersion);
    return JsonAnalForCom(Exchange(openapi_path::kUploadAiIdentifyFile,
                                   {"AI识别库URL上传请求JSON: ", "AI识别库URL上传回复JSON: ", nullptr}, body));
  });
}

}  // namespace zel

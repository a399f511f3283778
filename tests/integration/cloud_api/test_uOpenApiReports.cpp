// Device reports against the development cloud: what each body holds, the change tracking, the first-upload
// labels and the application filter.
#include "tests/integration/cloud_api/uOpenApiFixture.h"

namespace zel::test {
namespace {

namespace p = openapi_path;

TAppInfo App(const std::string& pkg, const std::string& version, int64_t size) {
  TAppInfo a;
  a.PackageNames = pkg;
  a.AppName = pkg + " name";
  a.AppVersion = version;
  a.AppSize = size;
  return a;
}

class ReportsTest : public OpenApiTest {
 protected:
  // The label the request line of the last POST to `path` carried.
  bool LoggedWithLabel(const std::string& label, const char* path) {
    const TJsonValue recs = FCloud->Requests(path);
    return FLog.HasMessage(label + "\r" + Url(path) + "\r" + recs.back()["body"].get<std::string>());
  }
};

TEST_F(ReportsTest, HeartbeatIsRecordedByTheCloud) {
  EXPECT_TRUE(FApi->KeepLive());
  EXPECT_TRUE(FApi->KeepLive());
  EXPECT_EQ(FCloud->Terminal(kSn)["heartbeats"], 2);
}

TEST_F(ReportsTest, EquipmentSendsOnlyChangedFieldsAndSwitchesLabel) {
  TEquipInfo e;
  e.SoftwareVersion = "1.0.5";
  e.aSysVersion = 10;
  e.PanelVersion = "never sent";
  ASSERT_TRUE(FApi->UpEquipInfo(e));
  EXPECT_TRUE(LoggedWithLabel("首次设备信息上传JSON: ", p::kEquipmentInfo));
  EXPECT_EQ(Bodies(p::kEquipmentInfo)[0]["EquipmentInfo"].dump(), R"({"SoftwareVersion":"1.0.5","aSysVersion":10})");
  ASSERT_TRUE(FApi->UpEquipInfo(e));
  EXPECT_TRUE(LoggedWithLabel("更新设备信息上传JSON: ", p::kEquipmentInfo));
  EXPECT_EQ(Bodies(p::kEquipmentInfo)[1]["EquipmentInfo"].dump(), "{}");
  e.FirmwareVersion = "F2";
  e.aSysVersion = 0;
  ASSERT_TRUE(FApi->UpEquipInfo(e));
  EXPECT_EQ(Bodies(p::kEquipmentInfo)[2]["EquipmentInfo"].dump(), R"({"FirmwareVersion":"F2","aSysVersion":0})");
  EXPECT_EQ(FCloud->Terminal(kSn)["equipment"].dump(),
            R"({"SoftwareVersion":"1.0.5","aSysVersion":0,"FirmwareVersion":"F2"})");
}

TEST_F(ReportsTest, FailedEquipmentReportIsSentAgainUnderTheUpdateLabel) {
  FCloud->Fault({{"path", p::kEquipmentInfo}, {"kind", "code"}, {"code", 500}, {"count", 1}});
  TEquipInfo e;
  e.SoftwareVersion = "1.0.5";
  e.HMIversion = "H1";
  EXPECT_FALSE(FApi->UpEquipInfo(e));
  EXPECT_TRUE(LoggedWithLabel("首次设备信息上传JSON: ", p::kEquipmentInfo));
  EXPECT_TRUE(FApi->UpEquipInfo(e));
  EXPECT_TRUE(LoggedWithLabel("更新设备信息上传JSON: ", p::kEquipmentInfo));
  const auto bodies = Bodies(p::kEquipmentInfo);
  EXPECT_EQ(bodies[0]["EquipmentInfo"], bodies[1]["EquipmentInfo"]);
  EXPECT_EQ(bodies[1]["EquipmentInfo"].dump(), R"({"SoftwareVersion":"1.0.5","HMIversion":"H1"})");
}

TEST_F(ReportsTest, PhysicalModelSendsChangedValuesWithTheirTime) {
  TParaminfo pi;
  pi.resolution = "1920x1080";
  pi.systemmusicvolume = 5;
  pi.cputher = 0;           // equal to the record before any upload: not sent
  pi.adjustGravity = "9.7940";
  pi.applyGravity = "9.7950";
  pi.cameranum = 2;         // never sent
  TNetWorkinfo ni;          // delaycalculator -1 differs from the initial 0
  ni.ip = "10.0.0.2";
  ni.wlanssid = "never sent";
  const int64_t before = UnixNow();
  ASSERT_TRUE(FApi->UpPhyModel(pi, ni));
  const int64_t after = UnixNow();
  EXPECT_TRUE(LoggedWithLabel("首次物模型参数上传JSON: ", p::kAttributeInfo));
  TJsonValue items = Bodies(p::kAttributeInfo)[0]["items"];
  std::vector<std::string> keys;
  for (auto it = items.begin(); it != items.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"windowsparameterInfo", "windowsnetworkInfo"}));
  keys.clear();
  for (auto it = items["windowsparameterInfo"].begin(); it != items["windowsparameterInfo"].end(); ++it)
    keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"resolution", "systemmusicvolume", "adjustGravity", "applyGravity"}));
  EXPECT_EQ(items["windowsparameterInfo"]["systemmusicvolume"]["value"], 5);
  EXPECT_EQ(items["windowsparameterInfo"]["resolution"]["value"], "1920x1080");
  const int64_t t = items["windowsparameterInfo"]["resolution"]["time"];
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
  EXPECT_EQ(items["windowsnetworkInfo"]["delaycalculator"]["value"], -1);
  EXPECT_EQ(items["windowsnetworkInfo"].size(), 2u);

  pi.systemmusicvolume = 0;
  ASSERT_TRUE(FApi->UpPhyModel(pi, ni));
  EXPECT_TRUE(LoggedWithLabel("更新物模型参数上传JSON: ", p::kAttributeInfo));
  items = Bodies(p::kAttributeInfo)[1]["items"];
  EXPECT_EQ(items["windowsparameterInfo"].size(), 1u);
  EXPECT_EQ(items["windowsparameterInfo"]["systemmusicvolume"]["value"], 0);
  EXPECT_EQ(items["windowsnetworkInfo"].dump(), "{}");
}

TEST_F(ReportsTest, WlanListIsSentOnlyWhenItChanged) {
  const TJsonValue none = FCloud->Requests(p::kLbsCoordinate);
  // Empty before any successful report: the stop line shows empty quotes, nothing is posted.
  EXPECT_FALSE(FApi->UpWlanInfoArr({}));
  EXPECT_TRUE(FLog.HasMessage("THttpOpenAPI.UpWlanInfoArr: WlanInfoArr定位信息为空"));
  EXPECT_TRUE(FLog.HasMessage("定位信息上传终止：wlan地址表数据相同或为空：\"\""));
  EXPECT_EQ(FCloud->Requests(p::kLbsCoordinate).size(), 0u);
  EXPECT_EQ(FCloud->Requests(p::kServerTime).size(), 1u);  // the time query was still made

  const TWlanInfoArr two = {{"aa:bb:cc:00:00:01", "-52"}, {"aa:bb:cc:00:00:02", "-71"}};
  EXPECT_TRUE(FApi->UpWlanInfoArr(two));
  EXPECT_TRUE(LoggedWithLabel("首次定位信息上传JSON：", p::kLbsCoordinate));
  EXPECT_EQ(Bodies(p::kLbsCoordinate)[0]["Position"].dump(), R"({"wl":"aa:bb:cc:00:00:01,-52;aa:bb:cc:00:00:02,-71"})");

  EXPECT_FALSE(FApi->UpWlanInfoArr(two));
  EXPECT_TRUE(FLog.HasMessage("定位信息上传终止：wlan地址表数据相同或为空：\"aa:bb:cc:00:00:01,-52;aa:bb:cc:00:00:02,-71\""));
  EXPECT_EQ(FCloud->Requests(p::kLbsCoordinate).size(), 1u);

  // After a successful non-empty report an empty scan is a change.
  EXPECT_TRUE(FApi->UpWlanInfoArr({}));
  EXPECT_TRUE(LoggedWithLabel("更新定位信息上传JSON：", p::kLbsCoordinate));
  EXPECT_EQ(Bodies(p::kLbsCoordinate)[1]["Position"].dump(), R"({"wl":""})");
  EXPECT_EQ(FCloud->Terminal(kSn)["wlan"], "");
}

TEST_F(ReportsTest, ApplicationElementsAndUploadType) {
  TAppInfo a = App("com.zel.scale", "2.1", 5000000000LL);
  a.AppImage = "https://img/x.png";
  a.DataSize = 7;
  a.CacheSize = 3;
  ASSERT_TRUE(FApi->UpAppInfo({a}, "checkApp"));
  EXPECT_TRUE(LoggedWithLabel("首次应用列表上传JSON: ", p::kAppReporting));
  const std::string raw = FCloud->Requests(p::kAppReporting)[0]["body"];
  EXPECT_NE(raw.find(R"("appArray":{"appType":"checkApp","appList":[{"AppType":2,"AppName":"com.zel.scale name",)"
                     R"("AppImage":"https:\/\/img\/x.png","AppVersion":"2.1","AppSize":5000000000,"DataSize":7,)"
                     R"("CacheSize":3,"PackageNames":"com.zel.scale","DataJson":[]}]})"),
            std::string::npos)
      << raw;
  ASSERT_TRUE(FApi->UpAppInfo({}, "checkApp"));
  EXPECT_TRUE(LoggedWithLabel("更新应用列表上传JSON：", p::kAppReporting));
  EXPECT_EQ(Bodies(p::kAppReporting)[1]["appArray"].dump(), R"({"appType":"checkApp","appList":[]})");
}

TEST_F(ReportsTest, ApplicationFilterUploadsEachDifferenceOnce) {
  const TAppInfo a = App("pkg.a", "1.0", 100), b = App("pkg.b", "1.0", 200), c = App("pkg.c", "1.0", 300);
  auto types = [&] {
    std::vector<std::string> out;
    for (const auto& body : Bodies(p::kAppReporting)) out.push_back(body["appArray"]["appType"]);
    return out;
  };
  auto packages = [&](size_t i) {
    std::vector<std::string> out;
    const TJsonValue body = Bodies(p::kAppReporting).at(i);
    for (const auto& e : body["appArray"]["appList"]) out.push_back(e["PackageNames"]);
    return out;
  };

  EXPECT_TRUE(FApi->UpAppInfoWithFilter({a, b}));
  EXPECT_TRUE(FLog.HasMessage("应用列表上传筛选器：首次上传，更新当前所有应用信息"));
  EXPECT_EQ(types(), (std::vector<std::string>{"initialUpload"}));

  EXPECT_TRUE(FApi->UpAppInfoWithFilter({a, b}));  // nothing changed: nothing sent
  EXPECT_TRUE(FLog.HasMessage("应用列表上传筛选器：无新增应用，不进行上传"));
  EXPECT_TRUE(FLog.HasMessage("应用列表上传筛选器：无卸载应用，不进行上传"));
  EXPECT_EQ(types().size(), 1u);

  // An addition alone is uploaded once; the next pass with the same list sends nothing.
  EXPECT_TRUE(FApi->UpAppInfoWithFilter({a, b, c}));
  EXPECT_TRUE(FLog.HasMessage("应用列表上传筛选器：有新增应用，进行上传"));
  EXPECT_TRUE(FLog.HasMessage("应用列表上传筛选器：新增和卸载应用列表都同步成功，更新本地应用列表"));
  EXPECT_TRUE(FApi->UpAppInfoWithFilter({a, b, c}));
  EXPECT_EQ(types(), (std::vector<std::string>{"initialUpload", "addApp"}));
  EXPECT_EQ(packages(1), std::vector<std::string>{"pkg.c"});

  // A changed version is both an addition and a removal; a missing entry is a removal.
  const TAppInfo a2 = App("pkg.a", "1.1", 100);
  EXPECT_TRUE(FApi->UpAppInfoWithFilter({a2, c}));
  EXPECT_TRUE(FLog.HasMessage("应用列表上传筛选器：有卸载应用，进行上传"));
  EXPECT_EQ(types(), (std::vector<std::string>{"initialUpload", "addApp", "addApp", "uninstallApp"}));
  EXPECT_EQ(packages(2), std::vector<std::string>{"pkg.a"});
  EXPECT_EQ(packages(3), (std::vector<std::string>{"pkg.a", "pkg.b"}));
  EXPECT_EQ(FCloud->Terminal(kSn)["apps"].size(), 2u);
  EXPECT_TRUE(FApi->UpAppInfoWithFilter({a2, c}));
  EXPECT_EQ(types().size(), 4u);
}

TEST_F(ReportsTest, ApplicationFilterKeepsTheLocalListWhenAnUploadFails) {
  const TAppInfo a = App("pkg.a", "1.0", 100), d = App("pkg.d", "1.0", 400);
  ASSERT_TRUE(FApi->UpAppInfoWithFilter({a}));
  FCloud->Fault({{"path", p::kAppReporting}, {"kind", "code"}, {"code", 500}, {"count", 1}});
  EXPECT_FALSE(FApi->UpAppInfoWithFilter({a, d}));
  EXPECT_TRUE(FLog.HasMessage("应用列表上传筛选器：新增应用列表同步失败或列表为空，不更新本地应用列表"));
  // The same difference goes again at the next pass, and then no more.
  EXPECT_TRUE(FApi->UpAppInfoWithFilter({a, d}));
  EXPECT_TRUE(FApi->UpAppInfoWithFilter({a, d}));
  const auto bodies = Bodies(p::kAppReporting);
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[1]["appArray"], bodies[2]["appArray"]);
  // Removal failing: the removal line, and the removal goes again.
  FCloud->Fault({{"path", p::kAppReporting}, {"kind", "array"}, {"count", 1}});
  EXPECT_FALSE(FApi->UpAppInfoWithFilter({a}));
  EXPECT_TRUE(FLog.HasMessage("应用列表上传筛选器：卸载应用列表同步失败或列表为空，不更新本地应用列表"));
  EXPECT_TRUE(FLog.HasMessageStarting("THttpOpenAPI.UpAppInfo: "));
  EXPECT_TRUE(FApi->UpAppInfoWithFilter({a}));
  EXPECT_EQ(Bodies(p::kAppReporting).back()["appArray"]["appType"], "uninstallApp");
}

TEST_F(ReportsTest, IdenticalNewEntriesAreBothAdded) {
  const TAppInfo a = App("pkg.a", "1.0", 100), x = App("pkg.x", "1.0", 1);
  ASSERT_TRUE(FApi->UpAppInfoWithFilter({a}));
  ASSERT_TRUE(FApi->UpAppInfoWithFilter({a, x, x}));
  EXPECT_EQ(Bodies(p::kAppReporting).back()["appArray"]["appList"].size(), 2u);
}

TEST_F(ReportsTest, AiLibraryAddressIsWrittenWithEscapedSolidus) {
  ASSERT_TRUE(FApi->UpAiIdentifyFileQiniuUrl("https://cdn.example/ai/lib.zip", "2.1"));
  const std::string raw = FCloud->Requests(p::kUploadAiIdentifyFile)[0]["body"];
  EXPECT_NE(raw.find(R"("file":"https:\/\/cdn.example\/ai\/lib.zip","version":"2.1")"), std::string::npos) << raw;
  EXPECT_EQ(FCloud->Terminal(kSn)["ai_files"][0]["file"], "https://cdn.example/ai/lib.zip");
  EXPECT_TRUE(FLog.HasMessageStarting("AI识别库URL上传请求JSON: \r"));
  EXPECT_TRUE(FLog.HasMessageStarting("AI识别库URL上传回复JSON: \r"));
}

}  // namespace
}  // namespace zel::test

// The single-instance lock: one holder per machine, as a named mutex has.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/uOsSystem.h"
#include "tests/support/uTempDir.h"

namespace zel {
namespace {

// Sets or unsets an environment variable for the scope, and puts the old value back.
class TEnvScope {
 public:
  TEnvScope(const char* name, const char* value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~TEnvScope() { FOld ? setenv(FName, FOld->c_str(), 1) : unsetenv(FName); }

 private:
  const char* FName;
  std::optional<std::string> FOld;
};

// A second taker is refused whatever runtime folder its session has (an operator's shell beside the
// service); ZEL_RUNTIME_DIR alone names a folder of its own. Within one process a second open of the lock
// file is refused as another process would be.
TEST(InstanceLock, OneHolderPerMachineWhateverTheSessionsFolder) {
  zel::test::TTempDir a, b;
  const std::string name = "zel-test-lock-" + platform::NewGuid();
  const std::string machine = (access("/run/lock", W_OK) == 0 ? "/run/lock/" : "/tmp/") + name + ".lock";
  {
    TEnvScope own("ZEL_RUNTIME_DIR", nullptr);
    TEnvScope session("XDG_RUNTIME_DIR", a.Path().c_str());
    EXPECT_TRUE(platform::AcquireInstanceLock(name));
    setenv("XDG_RUNTIME_DIR", b.Path().c_str(), 1);
    EXPECT_FALSE(platform::AcquireInstanceLock(name));
    EXPECT_TRUE(std::filesystem::exists(machine));
  }
  {
    TEnvScope own("ZEL_RUNTIME_DIR", a.Path().c_str());
    EXPECT_TRUE(platform::AcquireInstanceLock(name));
    EXPECT_FALSE(platform::AcquireInstanceLock(name));
    EXPECT_TRUE(std::filesystem::exists(a.Path() + name + ".lock"));
  }
  std::filesystem::remove(machine);
}

}  // namespace
}  // namespace zel

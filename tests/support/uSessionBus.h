// A private D-Bus session bus (dbus-daemon --session) for tests of programs that must run in a desktop
// user's session; stopped with the object.
#pragma once
#include <chrono>
#include <string>

#include "platform/uChildProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uWaitUntil.h"

namespace zel::test {

class TSessionBus {
 public:
  // Starts the bus; Address() is empty when it could not start.
  TSessionBus() {
    const std::string file = FDir.Path() + "address";
    platform::TChildProcess::TOptions o;
    o.OwnProcessGroup = true;
    if (!FBus.Start("/bin/sh", {"-c", "exec dbus-daemon --session --nofork --nopidfile --print-address=3 3>'" + file +
                                          "' 2>/dev/null"},
                    o))
      return;
    if (!WaitUntil([&] { return ReadFile(file).find('\n') != std::string::npos; }, std::chrono::seconds(20))) return;
    FAddress = ReadFile(file);
    FAddress.erase(FAddress.find('\n'));
  }
  ~TSessionBus() { Stop(); }
  TSessionBus(const TSessionBus&) = delete;
  TSessionBus& operator=(const TSessionBus&) = delete;

  const std::string& Address() const { return FAddress; }
  // The bus's own id, asked over its address; empty when it does not answer.
  std::string Id() const {
    auto r = platform::RunConsole("dbus-send --bus='" + FAddress +
                                      "' --print-reply=literal --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId",
                                  std::chrono::seconds(20));
    std::string id = r.ExitCode == 0 ? r.Output : std::string();
    while (!id.empty() && (id.back() == '\n' || id.front() == ' ')) id.erase(id.back() == '\n' ? id.size() - 1 : 0, 1);
    return id;
  }
  // Ends the bus; its address then names a socket nobody answers on.
  void Stop() {
    if (FBus.Running()) FBus.Stop();
  }

 private:
  TTempDir FDir;
  platform::TChildProcess FBus;
  std::string FAddress;
};

}  // namespace zel::test

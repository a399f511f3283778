// What the user would see: message boxes, confirmations, the tray icon and its balloon.
// The headless backend writes texts to stderr and to a log sink and answers questions from settings.
#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace zel::platform {

class TUserInterface {
 public:
  virtual ~TUserInterface() = default;
  // A message box with an OK button; returns when dismissed (headless: at once).
  virtual void ShowMessage(const std::string& text) = 0;
  // A Yes/No question; `topic` names the question for the headless answers (e.g. "Upgrade").
  virtual bool Confirm(const std::string& topic, const std::string& text, bool defaultYes) = 0;
  virtual void ShowBalloon(const std::string& title, const std::string& text, int timeoutMs) = 0;
  virtual void SetTrayHint(const std::string& hint) = 0;
  virtual void SetTrayVisible(bool visible) = 0;
  virtual bool TrayVisible() const = 0;
};

class THeadlessUserInterface final : public TUserInterface {
 public:
  using TSink = std::function<void(const std::string&)>;
  // `answers`: topic -> answer for Confirm; `log`: where texts are also written (may be empty).
  THeadlessUserInterface(std::map<std::string, bool> answers, TSink log);
  void ShowMessage(const std::string& text) override;
  bool Confirm(const std::string& topic, const std::string& text, bool defaultYes) override;
  void ShowBalloon(const std::string& title, const std::string& text, int timeoutMs) override;
  void SetTrayHint(const std::string& hint) override;
  void SetTrayVisible(bool visible) override;
  bool TrayVisible() const override;
  void SetLogSink(TSink log);

 private:
  void Say(const std::string& text);
  mutable std::mutex FLock;
  std::map<std::string, bool> FAnswers;
  TSink FLog;
  std::string FHint;
  bool FTrayVisible = false;
};

}  // namespace zel::platform

// Background children through posix_spawn with optional pipes; ends awaited with waitpid.
#include "platform/uChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace zel::platform {

TChildProcess::~TChildProcess() {
  if (FPid > 0 && !FExitCode) Stop();
  if (FIn >= 0) close(FIn);
  if (FOut >= 0) close(FOut);
}

bool TChildProcess::Start(const std::string& program, const std::vector<std::string>& args, const TOptions& options) {
  if (FPid > 0) return false;
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (options.PipeStdin && pipe2(in, O_CLOEXEC) != 0) return false;
  if (options.PipeStdout && pipe2(out, O_CLOEXEC) != 0) {
    if (in[0] >= 0) close(in[0]), close(in[1]);
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (options.PipeStdin)
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  else
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (options.PipeStdout) posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  if (!options.Cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.Cwd.c_str());

  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  for (auto& [k, v] : options.Env) env[k] = v;
  std::vector<std::string> envText;
  for (auto& [k, v] : env) envText.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (in[0] >= 0) close(in[0]);
  if (out[1] >= 0) close(out[1]);
  if (rc != 0) {
    if (in[1] >= 0) close(in[1]);
    if (out[0] >= 0) close(out[0]);
    return false;
  }
  FPid = pid;
  FIn = in[1];
  FOut = out[0];
  FExitCode.reset();
  return true;
}

bool TChildProcess::Running() { return FPid > 0 && !Wait(std::chrono::milliseconds(0)); }

std::optional<std::string> TChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto nl = FPending.find('\n'); nl != std::string::npos) {
      std::string line = FPending.substr(0, nl);
      FPending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (FOut < 0) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd pf{FOut, POLLIN, 0};
    int r = poll(&pf, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char buf[1024];
    ssize_t n = read(FOut, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(FOut);
      FOut = -1;
      continue;
    }
    FPending.append(buf, static_cast<size_t>(n));
  }
}

bool TChildProcess::WriteInput(const std::string& text) {
  if (FIn < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(FIn, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void TChildProcess::CloseInput() {
  if (FIn >= 0) close(FIn);
  FIn = -1;
}

std::optional<int> TChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (FExitCode || FPid <= 0) return FExitCode;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(FPid, &status, WNOHANG);
    if (r == FPid) {
      FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      return FExitCode;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::optional<int> TChildProcess::Stop(std::chrono::milliseconds grace) {
  if (FPid <= 0 || FExitCode) return FExitCode;
  kill(FPid, SIGTERM);
  if (auto code = Wait(grace)) return code;
  kill(FPid, SIGKILL);
  return Wait(std::chrono::milliseconds(5000));
}

}  // namespace zel::platform

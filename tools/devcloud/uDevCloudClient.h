// The command-line client of a running development cloud: `devcloud send|status|offer|files ...`, for
// operators, scripts and the demo. Its exit codes are part of its interface (see TClientExit).
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace zel::devcloud {

enum class TClientExit : int {
  Done = 0,            // the terminal answered with status 1, or the query or offer succeeded
  TerminalFailed = 1,  // the terminal answered with status 2
  Usage = 2,           // the command line is wrong
  NoAnswer = 3,        // no reply within the time-out, or the cloud does not know the terminal
  CloudError = 4,      // the cloud cannot be reached or refused the request (no broker, unreadable file)
};

// True when `word` (argv[1]) names a client command rather than a server option.
bool IsClientCommand(const std::string& word);

// Runs one client command; `args` excludes the program name. Answers a TClientExit value.
int RunClient(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace zel::devcloud

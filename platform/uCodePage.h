// The system's "ANSI" code page: the byte encoding of log files, INI files, MQTT texts and printer texts.
// Texts live in memory as UTF-8; conversion happens only at those boundaries.
#pragma once
#include <string>
#include <string_view>

namespace zel::platform {

// Sets the code page by iconv name ("GBK", "UTF-8", ...). Empty: the locale's charset, UTF-8 for C/POSIX.
// Call once at start-up before other threads convert; an unknown name falls back to UTF-8 and returns false.
bool SetAnsiCodePage(const std::string& name);
// The iconv name in use.
std::string AnsiCodePage();
// True when the code page is UTF-8 (conversions are then copies).
bool AnsiIsUtf8();

// UTF-8 to code-page bytes; characters the code page lacks become '?'. Thread-safe.
std::string Utf8ToAnsi(std::string_view utf8);
// Code-page bytes to UTF-8; undecodable bytes become U+FFFD. Thread-safe.
std::string AnsiToUtf8(std::string_view ansi);

// Frees the code page's state and its converters; a shared library that carries this unit calls it last in
// its unload-time destructor, when nothing converts any more. A later call starts afresh (UTF-8).
void ReleaseCodePageState();

}  // namespace zel::platform

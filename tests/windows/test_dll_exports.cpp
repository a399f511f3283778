// The export tables of the two Windows builds of the printer library, read by objdump: every function of the
// public header under its plain name (no stdcall decoration on the 32-bit one), nothing else, the right kind of
// PE file, and only the system's DLLs imported, so that the library needs nothing beside the application.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "platform/uChildProcess.h"
#include "tests/support/uBuildPaths.h"

namespace {

std::set<std::string> HeaderExports() {
  std::ifstream in(zel::test::SourceDir() + "/printersdk/include/zelprintersdk.h");
  std::stringstream text;
  text << in.rdbuf();
  std::set<std::string> names;
  static const std::regex exported(R"(ZELPRINTERSDK_API\s+[A-Za-z0-9_]+\s+ZELPRINTERSDK_CALL\s+([A-Za-z0-9_]+)\s*\()");
  const std::string s = text.str();
  for (std::sregex_iterator it(s.begin(), s.end(), exported), end; it != end; ++it) names.insert((*it)[1]);
  return names;
}

struct TPeFacts {
  std::string Format;  // objdump's name of the file format
  std::string Magic;   // the optional header's magic: 010b (PE32) or 020b (PE32+)
  std::set<std::string> Exports;
  std::set<std::string> Imports;  // DLL names, upper case
};

TPeFacts ReadPe(const std::string& objdump, const std::string& file) {
  zel::platform::TChildProcess p;
  zel::platform::TChildProcess::TOptions o;
  o.Output = zel::platform::TChildProcess::TStdio::Pipe;
  TPeFacts f;
  if (!p.Start(objdump, {"-p", file}, o)) throw std::runtime_error("cannot start " + objdump);
  std::string out;
  p.ReadOutput(out, std::chrono::seconds(60));
  if (p.Wait(std::chrono::seconds(60)) != 0) throw std::runtime_error(objdump + " failed on " + file);
  std::istringstream lines(out);
  std::string line;
  bool inNames = false;
  static const std::regex format(R"(file format (\S+))"), magic(R"(^Magic\s+([0-9a-f]+))"),
      name(R"(^\s+\[\s*\d+\]\s+(\S+)$)"), dll(R"(DLL Name: (\S+))");
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, m, format)) f.Format = m[1];
    if (std::regex_search(line, m, magic)) f.Magic = m[1];
    if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) inNames = true;
    else if (inNames && std::regex_search(line, m, name)) f.Exports.insert(m[1]);
    else if (inNames) inNames = false;
    if (std::regex_search(line, m, dll)) {
      std::string n = m[1];
      for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      f.Imports.insert(n);
    }
  }
  return f;
}

struct TBuild {
  const char* Objdump;
  std::string File;
  const char* Format;
  const char* Magic;
};

}  // namespace

TEST(WindowsPrinterLibrary, ExportsEveryHeaderFunctionByItsPlainName) {
  const std::set<std::string> header = HeaderExports();
  ASSERT_EQ(header.count("zelLabelPrinterOpen"), 1u);
  ASSERT_EQ(header.count("ApplicationProcessMessages"), 1u);
  // The system's own DLLs; the MinGW runtime (libwinpthread-1.dll, libgcc, libstdc++) must be linked in.
  const std::set<std::string> system = {"ADVAPI32.DLL", "BCRYPT.DLL", "KERNEL32.DLL", "MSVCRT.DLL", "SETUPAPI.DLL",
                                        "USER32.DLL", "WS2_32.DLL"};
  const TBuild builds[] = {
      {"x86_64-w64-mingw32-objdump", zel::test::BuiltFile("WINDOWS_BIN") + "/zelprintersdk.dll", "pei-x86-64", "020b"},
      {"i686-w64-mingw32-objdump", zel::test::BuiltFile("WINDOWS_X86_BIN") + "/zelprintersdk.dll", "pei-i386", "010b"},
  };
  for (const auto& b : builds) {
    SCOPED_TRACE(b.File);
    TPeFacts pe = ReadPe(b.Objdump, b.File);
    EXPECT_EQ(pe.Format, b.Format);
    EXPECT_EQ(pe.Magic, b.Magic);
    EXPECT_EQ(pe.Exports, header);
    for (const auto& d : pe.Imports) EXPECT_EQ(system.count(d), 1u) << "imports " << d;
  }
}

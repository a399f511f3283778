// Helper program of the replacement test: says "ready", then replaces the library in argv[1] by the package
// argv[2]; the test kills it at chosen moments.
#include <cstdio>

#include "agent/commands/uAiLibraryFolder.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::printf("ready\n");
  std::fflush(stdout);
  zel::TAiLibraryFolder(argv[1], zel::TZipLimits{}).Replace(argv[2]);
  std::printf("done\n");
  return 0;
}

// Where this tree is: its source folder, its build folder, and the files of the build that a test or a benchmark
// runs, loads or reads. The build writes them into one small generated source file of each program
// (zel_build_paths in cmake/ZelTest.cmake), so that no other file of the program depends on where the tree was
// cloned and a second clone compiles them from the compiler cache.
#pragma once
#include <string>
#include <string_view>

namespace zel::test {

const std::string& SourceDir();
const std::string& BinaryDir();
// The file the program's build named `key`; a key it did not name stops the program with a message.
const std::string& BuiltFile(std::string_view key);

}  // namespace zel::test

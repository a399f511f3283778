// The AI recognition library on disk (a folder "AIFeature/" and a file "zelAIFeature" in the data folder) and
// its replacement from a package: unpacked and checked in a staging folder beside it, then swapped in with one
// atomic exchange, so that a failure at any point (a kill included) leaves the old library whole.
#pragma once
#include <stdexcept>
#include <string>

#include "common/uZipArchive.h"

namespace zel {

// The replacement failed on this machine's side (a full disk, a file system that cannot swap folders), not
// because of the package; the old library is whole all the same.
struct EAiLibraryLocal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TAiLibraryFolder {
 public:
  // `dataPath`: the library's folder (ends with '/'); the staging folder is its sibling "<name>.staging/".
  TAiLibraryFolder(std::string dataPath, TZipLimits limits);

  // Removes what an interrupted replacement left (the staging folder). Called before the first use.
  void Recover() const;
  // Replaces the library by the package `zip`. Throws std::runtime_error (the old library untouched, the
  // staging folder removed) when the package is refused by the checked reader or lacks either part, and
  // EAiLibraryLocal when this machine failed. Other files beside the two parts are kept unless the package
  // brings its own of the same name.
  void Replace(const std::string& zip) const;

  const std::string& StagingPath() const { return FStaging; }

 private:
  std::string FData;
  std::string FStaging;
  TZipLimits FLimits;
};

}  // namespace zel

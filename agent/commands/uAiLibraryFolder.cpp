// Staged replacement of the AI library.
#include "agent/commands/uAiLibraryFolder.h"

#include <filesystem>
#include <stdexcept>

#include "platform/uOsFiles.h"

namespace fs = std::filesystem;

namespace zel {

TAiLibraryFolder::TAiLibraryFolder(std::string dataPath, TZipLimits limits)
    : FData(std::move(dataPath)), FLimits(limits) {
  if (FData.empty() || FData == "/") throw std::invalid_argument("no AI library folder");
  std::string bare = FData.back() == '/' ? FData.substr(0, FData.size() - 1) : FData;
  FStaging = bare + ".staging/";
}

void TAiLibraryFolder::Recover() const {
  // Before the exchange the staging folder holds a partial new library, after it the old one: either way
  // the live folder is whole and the staging folder is rubbish.
  fs::remove_all(FStaging);
}

void TAiLibraryFolder::Replace(const std::string& zip) const {
  Recover();
  fs::create_directories(FStaging);
  try {
    ExtractZipChecked(zip, FStaging, FLimits);
    if (!fs::is_directory(fs::symlink_status(FStaging + "AIFeature")))
      throw std::runtime_error("the package holds no AIFeature folder");
    if (!fs::is_regular_file(fs::symlink_status(FStaging + "zelAIFeature")))
      throw std::runtime_error("the package holds no zelAIFeature file");
    std::string live = FData.substr(0, FData.size() - 1);
    std::string staged = FStaging.substr(0, FStaging.size() - 1);
    if (fs::exists(fs::symlink_status(live))) {
      // What else lives beside the library stays: copied (never moved) so that the old folder stays whole.
      for (auto& e : fs::directory_iterator(live)) {
        fs::path target = fs::path(staged) / e.path().filename();
        if (fs::exists(fs::symlink_status(target))) continue;
        fs::copy(e.path(), target, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      }
      if (!platform::ExchangePaths(staged, live)) throw EAiLibraryLocal("cannot swap in " + live);
    } else {
      fs::rename(staged, live);
    }
  } catch (...) {
    std::error_code ec;
    fs::remove_all(FStaging, ec);
    try {
      throw;
    } catch (const EZipWriteError& e) {
      throw EAiLibraryLocal(e.what());
    } catch (const fs::filesystem_error& e) {
      throw EAiLibraryLocal(e.what());
    }
  }
  fs::remove_all(FStaging);
}

}  // namespace zel

// A scratch directory for one test, removed with everything in it afterwards.
#ifndef TARNEL_TESTS_TOOLS_TRAINER_TEMP_DIR_H
#define TARNEL_TESTS_TOOLS_TRAINER_TEMP_DIR_H

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace tarnel::tools {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnel_tools.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() / name as a string.
  std::string file(const std::string& name) const { return (std::filesystem::path(path_) / name).string(); }
  // The directory with a trailing separator, as the classifier's readers want it.
  std::string dirWithSlash() const { return path_ + "/"; }

 private:
  std::string path_;
};

}  // namespace tarnel::tools

#endif

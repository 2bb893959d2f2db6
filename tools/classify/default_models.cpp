// Where tarnel-classify finds models without --models: the demo set installed
// beside the program (bin/../share/tarnel/models/demo/) when run from an
// installed tree, otherwise the demo set of the source tree it was built from.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "classify_cli.h"

namespace tarnel::tools {
namespace {

// Folder of the running program with its trailing slash, or "" when unknown.
std::string programDirectory() {
  std::string path(4096, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      break;
    }
    path.resize(path.size() * 2);  // possibly cut: try again with room to spare
  }
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool isFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string defaultModelDirectory() {
  const std::string dir = programDirectory();
  if (!dir.empty()) {
    // bin/../share/... shown as share/...: the path appears in --help.
    const std::string installed =
        std::filesystem::path(dir + TARNEL_INSTALLED_MODELS_DIR).lexically_normal().string();
    if (isFile(installed + "configModels_16s.txt")) return installed;
  }
  return TARNEL_DEMO_MODELS_DIR;
}

}  // namespace tarnel::tools

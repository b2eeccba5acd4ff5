#include "app/WorkFolder.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace app {

TWorkFolder::TWorkFolder(const std::string& parent) {
  ::mkdir(parent.c_str(), 0777);
  std::string name = parent + "/mupak-XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    error_ = name + ": " + std::strerror(errno);
    return;
  }
  path_ = buffer.data();
}

TWorkFolder::~TWorkFolder() {
  if (path_.empty()) return;
  // Links inside are removed as links; nothing outside the folder is touched.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace app

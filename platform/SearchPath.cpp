/*
 * Gathers the folders in search order and returns the first regular file found in them, made
 * absolute by ExpandFileName.
 */
#include "platform/SearchPath.h"

#include <cstdlib>

#include "platform/CodePage.h"
#include "platform/Paths.h"

namespace platform {

std::vector<std::string> SearchPathFolders() {
  std::vector<std::string> folders;
  // The executable's folder is left out when it cannot be found. Repeated folders are not removed.
  if (std::string exeDir = ExecutableDir(); !exeDir.empty()) folders.push_back(std::move(exeDir));
  const std::string current = GetCurrentDir();
  folders.push_back(current);
  const char* path = std::getenv("PATH");
  if (!path) return folders;
  const std::string_view rest(path);
  std::size_t start = 0;
  // Running up to the size itself means a trailing colon, as in "/bin:", gives a final empty
  // entry, which stands for the current folder.
  while (start <= rest.size()) {
    std::size_t end = rest.find(':', start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view folder = rest.substr(start, end - start);
    folders.push_back(folder.empty() ? current : std::string(folder));
    start = end + 1;
  }
  return folders;
}

std::string SearchPath(std::string_view fileName) {
  if (fileName.empty()) return {};
  if (FindChar(fileName, kPathDelimiter) != std::string_view::npos) {
    // Such a name is checked against the current folder as written, never against the search
    // folders.
    return FileExists(fileName) ? ExpandFileName(fileName) : std::string();
  }
  for (const std::string& folder : SearchPathFolders()) {
    const std::string candidate = JoinPath(folder, fileName);
    if (FileExists(candidate)) return ExpandFileName(candidate);
  }
  return {};
}

}  // namespace platform

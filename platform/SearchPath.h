// The system's search path for helper files such as self-extractor stubs: the executable's
// folder, the current folder, then each folder of PATH, in that order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The folders searched, in order (empty PATH entries mean the current folder).
std::vector<std::string> SearchPathFolders();

// The full path of the first regular file of that name in the search path; empty when there
// is none. A name holding a delimiter is only checked as it stands.
std::string SearchPath(std::string_view fileName);

}  // namespace platform

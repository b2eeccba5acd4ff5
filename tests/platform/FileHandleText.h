// What an open file holds, for tests that check which file a handle reached.
#pragma once

#include <string>

#include "platform/FileOps.h"

namespace platform {

// The file's first bytes (up to 64), or "<read failed>".
inline std::string ReadAllOf(const TFileHandle& file) {
  std::string content(64, '\0');
  std::size_t got = 0;
  if (!file.Read(content.data(), content.size(), got)) return "<read failed>";
  content.resize(got);
  return content;
}

}  // namespace platform

/*
 * Builds OS-failure messages from strerror, and formats the framework's placeholders in one pass
 * over the pattern, copying each argument as given.
 */
#include "framework/Exceptions.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace framework {

void RaiseLastOSError(std::string_view what) {
  // errno must still hold the failing call's code, so nothing that can change it may run in
  // between.
  RaiseLastOSError(what, errno);
}

void RaiseLastOSError(std::string_view what, int errorCode) {
  std::string message(what);
  message += ": ";
  message += std::strerror(errorCode);
  throw EOSError(std::move(message), errorCode);
}

std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args) {
  const std::vector<std::string_view> arguments(args);
  std::string out;
  out.reserve(pattern.size() + 32);
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char ch = pattern[i];
    // A lone % at the end of the pattern is copied as it is.
    if (ch != '%' || i + 1 >= pattern.size()) {
      out += ch;
      continue;
    }
    if (pattern[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // %N:s selects argument N; %s and %d take the next one.
    std::size_t j = i + 1;
    std::size_t index = next;
    bool explicitIndex = false;
    if (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') {
      std::size_t n = 0;
      while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') {
        n = n * 10 + static_cast<std::size_t>(pattern[j] - '0');
        ++j;
      }
      if (j < pattern.size() && pattern[j] == ':') {
        index = n;
        explicitIndex = true;
        ++j;
      } else {
        // Digits without a following colon are not an index, and scanning restarts after the %, so
        // %5s stays literal text.
        j = i + 1;
      }
    }
    if (j < pattern.size() && (pattern[j] == 's' || pattern[j] == 'd') &&
        index < arguments.size()) {
      out += arguments[index];
      // Numbering continues from the last argument used: after %1:s, a plain %s takes argument 2.
      next = index + 1;
      i = j;
      continue;
    }
    (void)explicitIndex;
    // An unknown letter, or an index past the arguments, copies the % and goes on with the
    // characters that follow.
    out += ch;
  }
  return out;
}

}  // namespace framework

// Names as the ZIP back-end writes them: a leading "-" escaped as "[-]" and every "[" as "[[]".
// A name is taken literally when something of that name exists; otherwise it is a wildcard
// pattern where "*", "?" and "[...]" match (the escapes are themselves valid classes).
#pragma once

#include <string>
#include <string_view>

#include "platform/NameRules.h"

namespace dlls {

// Undoes the escapes: "[-]" at the start becomes "-", each "[[]" becomes "[".
std::string UnescapeZipName(std::string_view name);

inline bool HasWildcards(std::string_view pattern) {
  return platform::HasWildcards(pattern, platform::kZipWildcards);
}

// Matches whole characters of the ANSI code page. "*" matches any run (also "/"), "?" one
// character, "[...]" one character of a set ("!" or "^" first negates, "a-z" ranges). "*.*"
// matches every name, as on Windows. Runs in O(pattern x text), whatever the pattern.
bool WildcardMatch(std::string_view pattern, std::string_view text);

}  // namespace dlls

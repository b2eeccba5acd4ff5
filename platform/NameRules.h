// Character rules for names and masks shared by every part: ASCII letter case, and which
// characters make a mask a wildcard pattern.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The bytes "A" to "Z" lowered, as the ASCII-only case rules of names want; every other byte
// stays.
constexpr char AsciiLower(char ch) {
  return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

inline std::string AsciiLower(std::string text) {
  for (char& ch : text) ch = AsciiLower(ch);
  return text;
}

// The wildcards of file masks; ZIP member patterns add "[" for a set of characters.
inline constexpr std::string_view kMaskWildcards = "*?";
inline constexpr std::string_view kZipWildcards = "*?[";

inline bool HasWildcards(std::string_view text, std::string_view wildcards = kMaskWildcards) {
  return text.find_first_of(wildcards) != std::string_view::npos;
}

}  // namespace platform

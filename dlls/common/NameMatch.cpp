#include "dlls/common/NameMatch.h"

#include "platform/CodePage.h"

namespace dlls {
namespace {

std::string_view CharAt(std::string_view text, std::size_t pos) {
  return text.substr(pos, platform::CharLength(text, pos));
}

// Decodes one character as a number for range comparisons (bytes in order, big-endian).
std::uint32_t CharValue(std::string_view ch) {
  std::uint32_t value = 0;
  for (const char byte : ch) value = (value << 8) | static_cast<unsigned char>(byte);
  return value;
}

// Tries the class starting at pattern[pos] == '[' against ch. Returns the position after the
// class, or npos when the class is not closed (then "[" is an ordinary character).
std::size_t MatchClass(std::string_view pattern, std::size_t pos, std::string_view ch,
                       bool& matched) {
  std::size_t p = pos + 1;
  bool negate = false;
  if (p < pattern.size() && (pattern[p] == '!' || pattern[p] == '^')) {
    negate = true;
    ++p;
  }
  const std::uint32_t value = CharValue(ch);
  bool found = false;
  bool first = true;
  while (p < pattern.size()) {
    if (pattern[p] == ']' && !first) {
      matched = found != negate;
      return p + 1;
    }
    first = false;
    const std::string_view low = CharAt(pattern, p);
    p += low.size();
    if (p + 1 < pattern.size() && pattern[p] == '-' && pattern[p + 1] != ']') {
      const std::string_view high = CharAt(pattern, p + 1);
      p += 1 + high.size();
      if (value >= CharValue(low) && value <= CharValue(high)) found = true;
    } else if (low == ch) {
      found = true;
    }
  }
  return std::string_view::npos;
}

// Whether the pattern element at pos matches the character ch; sets next to the position after
// the element.
bool MatchOne(std::string_view pattern, std::size_t pos, std::string_view ch, std::size_t& next) {
  if (pattern[pos] == '?') {
    next = pos + 1;
    return true;
  }
  if (pattern[pos] == '[') {
    bool matched = false;
    const std::size_t end = MatchClass(pattern, pos, ch, matched);
    if (end != std::string_view::npos) {
      next = end;
      return matched;
    }
  }
  const std::string_view literal = CharAt(pattern, pos);
  next = pos + literal.size();
  return literal == ch;
}

}  // namespace

std::string UnescapeZipName(std::string_view name) {
  std::string out;
  std::size_t pos = 0;
  if (name.substr(0, 3) == "[-]") {
    out += '-';
    pos = 3;
  }
  while (pos < name.size()) {
    if (name.substr(pos, 3) == "[[]") {
      out += '[';
      pos += 3;
      continue;
    }
    const std::size_t next = platform::NextCharPos(name, pos);
    out.append(name.substr(pos, next - pos));
    pos = next;
  }
  return out;
}

bool WildcardMatch(std::string_view pattern, std::string_view text) {
  if (pattern == "*.*") pattern = "*";
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t starP = std::string_view::npos;  // position after the last "*"
  std::size_t starT = 0;                       // text position that "*" is extended from
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      starP = p;
      starT = t;
      continue;
    }
    const std::string_view ch = CharAt(text, t);
    std::size_t next = 0;
    if (p < pattern.size() && MatchOne(pattern, p, ch, next)) {
      p = next;
      t += ch.size();
      continue;
    }
    if (starP == std::string_view::npos) return false;
    // Let the last "*" swallow one more character and retry from there.
    starT = platform::NextCharPos(text, starT);
    t = starT;
    p = starP;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace dlls

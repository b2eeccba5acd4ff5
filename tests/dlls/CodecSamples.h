// Sample contents for the codec tests: prose-like text that compresses like text does, and
// random bytes that do not compress.
#pragma once

#include <cstddef>
#include <iterator>
#include <random>
#include <string>

namespace dllstest {

// The switches the LHA back-end writes with jso = 1 and jse = 0, everything else unset.
inline const std::string kBackEndSwitches = " -+ -jse0 -jso1 ";

// Words of a small vocabulary in random order, in lines of a width with paragraph breaks.
inline std::string SampleText(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {
      "archive", "member",  "header",  "the",     "of",      "and",  "a",      "name",
      "folder",  "window",  "returns", "code",    "when",    "is",   "not",    "with",
      "file",    "size",    "extract", "library", "command", "line", "switch", "result",
      "table",   "written", "read",    "each",    "for",     "to"};
  std::mt19937 random(seed);
  std::string text;
  std::size_t column = 0;
  while (text.size() < size) {
    const std::string word = kWords[random() % std::size(kWords)];
    text += word;
    column += word.size() + 1;
    if (column > 72) {
      text += random() % 7 == 0 ? ".\n\n" : "\n";
      column = 0;
    } else {
      text += ' ';
    }
  }
  text.resize(size);
  return text;
}

inline std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

}  // namespace dllstest

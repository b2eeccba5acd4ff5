// The command lines the ZIP back-end composes: blank-separated tokens, double quotes grouping,
// switches before the archive name, the base folder (the token after the archive ending with
// "/"), file or member names, and "@file" response files holding quoted names, one per line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dlls {

// Splits a line into tokens. A token that starts with a double quote runs to the next double
// quote that is followed by a blank or the end of the line, so a name may itself hold quotes.
std::vector<std::string> Tokenize(std::string_view line);

// The names a response file holds: one per line, surrounding double quotes removed.
std::vector<std::string> ParseResponseFile(std::string_view content);

struct TCommandLine {
  std::vector<std::string> Switches;  // as written: "-r", "-9", "--i", "-FF"
  std::string Archive;
  std::string BaseFolder;          // empty when the command line has none
  std::vector<std::string> Names;  // as written (still escaped); response files expanded
};

enum class TBaseFolder { Detect, None };

// Parses a command line; false with a reason when it cannot be understood (no archive name, an
// unreadable or oversized response file).
bool ParseCommandLine(std::string_view line, TBaseFolder baseFolder, TCommandLine& command,
                      std::string& error);

// The letters of the single-letter switches ("-rj" gives r and j) and the long ones ("--i",
// "-FF", "-A") as found; false with the offending token when a switch is not in the allowed set.
struct TSwitchSet {
  std::string Letters;              // every single-letter switch seen, digits included
  std::vector<std::string> Others;  // the multi-letter switches seen
  bool Has(char letter) const { return Letters.find(letter) != std::string::npos; }
  bool HasOther(std::string_view name) const;
  int Level() const;  // the last digit switch, -1 when none
};
bool ParseSwitches(const std::vector<std::string>& switches, std::string_view letters,
                   const std::vector<std::string_view>& others, TSwitchSet& set,
                   std::string& error);

}  // namespace dlls

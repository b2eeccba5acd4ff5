// The command lines the back-ends compose: blank-separated tokens, double quotes grouping, an
// optional command word first ("x", "-a"), switches before the archive name, the base folder
// (the token after the archive ending with "/"), file or member names, and "@file" response
// files holding quoted names, one per line.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dlls {

// Splits a line into tokens. A token that starts with a double quote runs to the next double
// quote that is followed by a blank or the end of the line, so a name may itself hold quotes.
std::vector<std::string> Tokenize(std::string_view line);

// The names a response file holds: one per line, surrounding double quotes removed.
std::vector<std::string> ParseResponseFile(std::string_view content);

enum class TBaseFolder { Detect, None };

// What a switch of a library's table takes after its name.
enum class TSwitchValue {
  None,    // nothing: the token is exactly the name ("-r-", "-hide")
  Number,  // decimal digits ("-a1", "-z9", "-display-dialog=0")
  Text,    // any text ("-aoa", "-ofolder/", "-f archive")
  List,    // a text; the switch may repeat, each time adding one ("-xname", "-x!name")
};
// Where the value is written: joined to the name, in the next token, or either (joined when
// something follows the name in its token).
enum class TSwitchPlace { Glued, Separate, Either };

struct TSwitchRule {
  std::string_view Name;  // without the leading "-": "r", "ao", "display-dialog="
  TSwitchValue Value = TSwitchValue::None;
  TSwitchPlace Place = TSwitchPlace::Glued;
  bool ValueOptional = false;  // a glued value may be missing ("-z" as well as "-z6")
};

// How one library reads its command lines.
struct TCommandSyntax {
  std::span<const std::string_view> Words;  // the command words it accepts first, as written
  // The switch table; none: switches are kept as written and checked by ParseSwitches.
  std::optional<std::span<const TSwitchRule>> Switches;
  // The switch naming the archive ("f" for "-f archive"); without it, or when the line does not
  // use it, the first name is the archive.
  std::string_view ArchiveSwitch;
  TBaseFolder BaseFolder = TBaseFolder::Detect;
};

// A switch read through a table: its table name and its value (empty for TSwitchValue::None or
// a missing optional value).
struct TSwitch {
  std::string Name;
  std::string Value;
};

struct TCommandLine {
  std::string Word;                   // the command word; empty when the line has none
  std::vector<std::string> Switches;  // as written: "-r", "-9", "--i", "-FF"
  std::vector<TSwitch> Values;        // with a switch table: each switch as the table reads it
  std::string Archive;
  std::string BaseFolder;          // empty when the command line has none
  std::vector<std::string> Names;  // as written (still escaped); response files expanded

  bool Has(std::string_view name) const;
  // The value of the last occurrence of a switch; none when absent.
  std::optional<std::string> Value(std::string_view name) const;
  // Every value of a repeated (list) switch, in order.
  std::vector<std::string> List(std::string_view name) const;
};

// Parses a command line; false with a reason when it cannot be understood (no archive name, an
// unknown switch or one missing its value, an unreadable or oversized response file).
bool ParseCommand(std::string_view line, const TCommandSyntax& syntax, TCommandLine& command,
                  std::string& error);

// The line of an extract-to-memory call: the syntax's switches and names, and no command word.
bool ParseMemoryCommand(std::string_view line, const TCommandSyntax& syntax, TCommandLine& command);

// The ZIP libraries' reading: no command word, switches kept as written.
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

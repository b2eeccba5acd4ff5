// Any command line read through a switch table: command words, glued and separate values,
// numbers and repeated switches must give an answer, never a crash or a hang. The first byte
// picks one of the tables the kinds of library declare; the rest is the line.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "dlls/common/CommandLine.h"
#include "dlls/common/NameMatch.h"

namespace {

using dlls::TSwitchPlace;
using dlls::TSwitchRule;
using dlls::TSwitchValue;

constexpr std::string_view kWords[] = {"x", "c", "u", "d",  "a",  "e",  "l",
                                       "t", "s", "f", "-x", "-e", "-a", "-f"};

// As a tar library reads its lines: the archive after -f, the folder after -o.
constexpr TSwitchRule kTarTable[] = {
    {"AH"},
    {"I"},
    {"g"},
    {"B", TSwitchValue::Number, TSwitchPlace::Glued, true},
    {"z", TSwitchValue::Number, TSwitchPlace::Glued, true},
    {"display-dialog=", TSwitchValue::Number},
    {"check-all-path=", TSwitchValue::Number},
    {"use-directory=", TSwitchValue::Number},
    {"f", TSwitchValue::Text, TSwitchPlace::Either},
    {"o", TSwitchValue::Text, TSwitchPlace::Either},
};

// As a 7z library reads its lines: values glued.
constexpr TSwitchRule kSevenZipTable[] = {
    {"ao", TSwitchValue::Text},
    {"m", TSwitchValue::Text},
    {"hide"},
    {"r"},
    {"r-"},
    {"y"},
    {"w", TSwitchValue::Text},
    {"o", TSwitchValue::Text},
    {"x!", TSwitchValue::List},
    {"p", TSwitchValue::Text, TSwitchPlace::Glued, true},
};

// As an LHA-style library reads its lines: numbers and texts glued, lists repeated.
constexpr TSwitchRule kLhaTable[] = {
    {"+"},
    {"a", TSwitchValue::Number, TSwitchPlace::Glued, true},
    {"jso", TSwitchValue::Number, TSwitchPlace::Glued, true},
    {"jse", TSwitchValue::Number, TSwitchPlace::Glued, true},
    {"w", TSwitchValue::Text},
    {"x", TSwitchValue::List},
    {"gw", TSwitchValue::Number, TSwitchPlace::Glued, true},
    {"n", TSwitchValue::Number, TSwitchPlace::Separate},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string line(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Response files would read whatever the input names; the fuzzer keeps to the line itself.
  if (line.find('@') != std::string::npos) return 0;
  dlls::TCommandSyntax syntax;
  syntax.Words = kWords;
  switch (data[0] % 3) {
    case 0:
      syntax.Switches = std::span<const TSwitchRule>(kTarTable);
      syntax.ArchiveSwitch = "f";
      syntax.BaseFolder = dlls::TBaseFolder::None;
      break;
    case 1:
      syntax.Switches = std::span<const TSwitchRule>(kSevenZipTable);
      break;
    default:
      syntax.Switches = std::span<const TSwitchRule>(kLhaTable);
      break;
  }
  dlls::TCommandLine command;
  std::string error;
  if (!dlls::ParseCommand(line, syntax, command, error)) return 0;
  for (const TSwitchRule& rule : *syntax.Switches) {
    command.Has(rule.Name);
    command.Value(rule.Name);
    command.List(rule.Name);
  }
  for (const std::string& name : command.Names) dlls::WildcardMatch(name, command.Archive);
  return 0;
}

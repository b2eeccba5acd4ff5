/*
 * Lists every switch the LHA back-end writes and builds a command syntax from that table for
 * ParseCommand. Nearly all switches are numbers or texts glued to their names and allowed to stand
 * alone; "+" takes no value and "jx" takes a list. ReadLhaCommand parses a line with the eleven
 * reading and writing words and reports any failure, prefixed by the tool name. SwitchNumber then
 * turns a parsed switch's value into an integer.
 */
#include "dlls/lha/LhaSwitches.h"

#include <charconv>
#include <string>

namespace dlls::lha {
namespace {

constexpr TSwitchRule Number(std::string_view name) {
  // A number switch may stand alone ("-r" as well as "-r1"), as users write them.
  return {name, TSwitchValue::Number, TSwitchPlace::Glued, true};
}

constexpr TSwitchRule Text(std::string_view name) {
  // Texts share the numbers' glued placement and may stand alone as well.
  return {name, TSwitchValue::Text, TSwitchPlace::Glued, true};
}

constexpr TSwitchRule kSwitches[] = {
    {"+", TSwitchValue::None},
    Number("a"),
    Number("c"),
    Number("e"),
    Number("f"),
    Number("h"),
    Number("i"),
    Number("l"),
    Number("m"),
    Number("n"),
    Number("o"),
    Number("p"),
    Number("r"),
    Number("s"),
    Number("t"),
    Number("u"),
    Text("w"),
    Number("x"),
    Number("y"),
    Number("z"),
    Number("jc"),
    Number("jd"),
    Number("je"),
    Number("jf"),
    Number("jh"),
    Number("ji"),
    Number("jm"),
    Number("jn"),
    Text("jo"),
    Text("job"),
    Number("jp"),
    Number("jr"),
    Number("jsb"),
    Number("jsc"),
    Number("jsd"),
    Number("jse"),
    Number("jsf"),
    Number("jsl"),
    Number("jso"),
    Number("jss"),
    Number("jst"),
    Number("jsv"),
    Number("jsz"),
    Number("jw"),
    {"jx", TSwitchValue::List, TSwitchPlace::Glued, true},
    Number("jyc"),
    Number("jyd"),
    Number("jyk"),
    Number("jyn"),
    Number("jyo"),
    Text("jz"),
    Number("ga"),
    Number("gd"),
    Number("ge"),
    Number("gf"),
    Number("gj"),
    Number("gm"),
    Number("gn"),
    Number("go"),
    Number("gp"),
    Text("gr"),
    Number("gs"),
    Number("gu"),
    Number("gw"),
    Number("gya"),
    Number("gyc"),
    Text("gyd"),
    Text("gye"),
    Number("gyo"),
    Number("gyq"),
    Number("gys"),
    Text("gyt"),
    Text("gyw"),
    Number("gyx"),
};

}  // namespace

std::span<const TSwitchRule> LhaSwitchTable() {
  return kSwitches;
}

TCommandSyntax LhaSyntax(std::span<const std::string_view> words) {
  TCommandSyntax syntax;
  syntax.Words = words;
  syntax.Switches = LhaSwitchTable();
  return syntax;
}

int SwitchNumber(const TCommandLine& command, std::string_view name, int fallback) {
  const std::optional<std::string> value = command.Value(name);
  if (!value) return fallback;
  if (value->empty()) return 1;  // "-r" alone switches it on
  // The whole value must parse as an int: "-r2" gives 2, while "-rx", "-r2x" and values out of int
  // range all give fallback.
  int number = fallback;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
  return error == std::errc() && end == value->data() + value->size() ? number : fallback;
}

bool ReadLhaCommand(const char* line, std::string_view tool, TCommandLine& command,
                    TReport& report) {
  static constexpr std::string_view kWords[] = {"x", "e", "l", "v", "t", "a",
                                                "u", "f", "d", "m", "s"};
  // A null line is refused without any entry in the report.
  if (line == nullptr) return false;
  std::string error;
  if (!ParseCommand(line, LhaSyntax(kWords), command, error)) {
    report.Error(std::string(tool) + ": " + error);
    return false;
  }
  // A line that parses but has only switches and names is refused here.
  if (command.Word.empty()) {
    report.Error(std::string(tool) + ": no command");
    return false;
  }
  return true;
}

}  // namespace dlls::lha

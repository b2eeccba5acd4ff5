/*
 * ParseCommand tokenizes a line while marking quoted tokens, and it takes an optional command word
 * only from an unquoted first token. It then reads the leading switches, either keeping them as
 * written or reading each one through the library's table. Next come the archive (unless a switch
 * named it), an optional base folder, and the names, with "@file" response files expanded in
 * place. ParseSwitches separately checks switches kept as written against allowed letters and long
 * names.
 */
#include "dlls/common/CommandLine.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/CodePage.h"

namespace dlls {
namespace {

// 64 << 20 bytes is 64 MiB.
constexpr std::size_t kMaxResponseFileSize = 64u << 20;

bool IsBlank(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

bool ReadResponseFile(const std::string& path, std::string& content, std::string& error) {
  struct stat info {};
  // Checking with stat first rejects directories and other non-regular paths before they are
  // opened.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "response file not found: " + path;
    return false;
  }
  if (static_cast<std::uint64_t>(info.st_size) > kMaxResponseFileSize) {
    error = "response file too large: " + path;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read response file: " + path;
    return false;
  }
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reading to the end sets eof and fail normally, so only bad() marks a real read error.
  if (in.bad()) {
    error = "cannot read response file: " + path;
    return false;
  }
  return true;
}

// "@file" is a response file when the file exists; otherwise the token is an ordinary name.
bool IsResponseFileToken(const std::string& token) {
  // A lone "@", or one naming no regular file, stays an ordinary name.
  if (token.size() < 2 || token[0] != '@') return false;
  struct stat info {};
  return ::stat(token.c_str() + 1, &info) == 0 && S_ISREG(info.st_mode);
}

// A token and whether it was written in quotes (a quoted token is never a command word).
struct TToken {
  std::string Text;
  bool Quoted = false;
};

std::vector<TToken> TokenizeMarked(std::string_view line) {
  std::vector<TToken> tokens;
  std::size_t pos = 0;
  while (pos < line.size()) {
    if (IsBlank(line[pos])) {
      ++pos;
      continue;
    }
    TToken token;
    if (line[pos] == '"') {
      token.Quoted = true;
      ++pos;
      std::size_t end = pos;
      // A quote counts as closing only before a blank or the end: "a"b" c gives a"b and then c. An
      // unclosed quote runs to the end of the line.
      while (end < line.size() &&
             !(line[end] == '"' && (end + 1 == line.size() || IsBlank(line[end + 1])))) {
        ++end;
      }
      token.Text.assign(line.substr(pos, end - pos));
      // Step past the closing quote when there is one.
      pos = end < line.size() ? end + 1 : end;
    } else {
      const std::size_t start = pos;
      while (pos < line.size() && !IsBlank(line[pos])) ++pos;
      token.Text.assign(line.substr(start, pos - start));
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

bool IsSwitchToken(const std::string& token) {
  return token.size() >= 2 && token[0] == '-';
}

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// The table entry a switch token names: a switch without a value only by its exact name, one
// with a glued value by the longest name the token starts with.
const TSwitchRule* FindSwitch(std::span<const TSwitchRule> table, std::string_view body) {
  const TSwitchRule* best = nullptr;
  for (const TSwitchRule& rule : table) {
    // Rules with no value, or with a value in the next token, match only by exact name, and that
    // match returns at once. Glued or Either rules match by prefix, with the longest name winning:
    // with rules "a" and "ao", "-aoa" reads as "ao" with the value "a".
    if (rule.Value == TSwitchValue::None || rule.Place == TSwitchPlace::Separate) {
      if (body == rule.Name) return &rule;
      continue;
    }
    if (body.starts_with(rule.Name) && (best == nullptr || rule.Name.size() > best->Name.size())) {
      best = &rule;
    }
  }
  return best;
}

// Reads the switch tokens[index - 1] through the table, taking its value from the next token
// when it is written there.
bool ReadSwitch(std::span<const TSwitchRule> table, const std::vector<TToken>& tokens,
                std::size_t& index, TSwitch& parsed, std::string& error) {
  const std::string& token = tokens[index - 1].Text;
  const std::string_view body = std::string_view(token).substr(1);
  const TSwitchRule* rule = FindSwitch(table, body);
  if (rule == nullptr) {
    error = "unknown switch: " + token;
    return false;
  }
  parsed.Name = rule->Name;
  if (rule->Value == TSwitchValue::None) return true;
  // Either takes the next token only when nothing follows the name: "-f arc" reads the next token,
  // while "-farc" uses the glued value "arc".
  const bool separate = rule->Place == TSwitchPlace::Separate ||
                        (rule->Place == TSwitchPlace::Either && body.size() == rule->Name.size());
  if (separate) {
    // index already points past the switch, so a switch ending the line has no value.
    if (index >= tokens.size()) {
      error = "switch without its value: " + token;
      return false;
    }
    parsed.Value = tokens[index++].Text;
  } else {
    parsed.Value = std::string(body.substr(rule->Name.size()));
  }
  // This check covers both places, so an empty quoted next token also fails unless the value is
  // optional.
  if (parsed.Value.empty() && !rule->ValueOptional) {
    error = "switch without its value: " + token;
    return false;
  }
  // AllDigits holds for an empty text, so an optional missing number passes.
  if (rule->Value == TSwitchValue::Number && !AllDigits(parsed.Value)) {
    error = "switch needs a number: " + token;
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> Tokenize(std::string_view line) {
  std::vector<std::string> texts;
  for (TToken& token : TokenizeMarked(line)) texts.push_back(std::move(token.Text));
  return texts;
}

std::vector<std::string> ParseResponseFile(std::string_view content) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t end = content.find('\n', pos);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.remove_suffix(1);
    }
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // Only a pair of surrounding quotes is removed; inner quotes and a lone quote stay.
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
      line = line.substr(1, line.size() - 2);
    }
    if (!line.empty()) names.emplace_back(line);
  }
  return names;
}

bool ParseCommand(std::string_view line, const TCommandSyntax& syntax, TCommandLine& command,
                  std::string& error) {
  // The result is reset so that nothing from an earlier parse carries over.
  command = TCommandLine{};
  const std::vector<TToken> tokens = TokenizeMarked(line);
  std::size_t index = 0;
  if (index < tokens.size() && !tokens[index].Quoted &&
      std::find(syntax.Words.begin(), syntax.Words.end(), tokens[index].Text) !=
          syntax.Words.end()) {
    command.Word = tokens[index++].Text;
  }
  std::vector<std::string> positional;
  // Switches are read only up to the first non-switch token; dash tokens after the archive are
  // names, and a bare "-" is not a switch.
  while (index < tokens.size() && IsSwitchToken(tokens[index].Text)) {
    const std::string& token = tokens[index++].Text;
    command.Switches.push_back(token);
    // With no table, switches are kept as written for ParseSwitches.
    if (!syntax.Switches) continue;
    TSwitch parsed;
    if (!ReadSwitch(*syntax.Switches, tokens, index, parsed, error)) return false;
    if (!syntax.ArchiveSwitch.empty() && parsed.Name == syntax.ArchiveSwitch) {
      command.Archive = parsed.Value;
    }
    command.Values.push_back(std::move(parsed));
  }
  // When a switch named the archive, no token is taken as the archive or base folder, and every
  // remaining token is a name.
  const bool archiveFromSwitch = !command.Archive.empty();
  if (!archiveFromSwitch) {
    // An empty token, such as one written as "", is not an archive name.
    if (index >= tokens.size() || tokens[index].Text.empty()) {
      error = "no archive name";
      return false;
    }
    command.Archive = tokens[index++].Text;
    if (syntax.BaseFolder == TBaseFolder::Detect && index < tokens.size() &&
        platform::EndsWithChar(tokens[index].Text, '/')) {
      command.BaseFolder = tokens[index++].Text;
    }
  }
  for (; index < tokens.size(); ++index) {
    const std::string& token = tokens[index].Text;
    // Empty tokens are dropped instead of becoming empty names.
    if (token.empty()) continue;
    if (IsResponseFileToken(token)) {
      std::string content;
      // An unreadable response file fails the whole line.
      if (!ReadResponseFile(token.substr(1), content, error)) return false;
      for (std::string& name : ParseResponseFile(content)) command.Names.push_back(std::move(name));
    } else {
      command.Names.push_back(token);
    }
  }
  return true;
}

bool ParseMemoryCommand(std::string_view line, const TCommandSyntax& syntax,
                        TCommandLine& command) {
  std::string error;
  // The reason is dropped, and any line that has a command word is rejected.
  return ParseCommand(line, syntax, command, error) && command.Word.empty();
}

bool ParseCommandLine(std::string_view line, TBaseFolder baseFolder, TCommandLine& command,
                      std::string& error) {
  // The default syntax has no words and no table, so there is no command word and switches stay as
  // written.
  TCommandSyntax syntax;
  syntax.BaseFolder = baseFolder;
  return ParseCommand(line, syntax, command, error);
}

bool TCommandLine::Has(std::string_view name) const {
  return std::any_of(Values.begin(), Values.end(),
                     [&](const TSwitch& item) { return item.Name == name; });
}

std::optional<std::string> TCommandLine::Value(std::string_view name) const {
  // Searching from the back returns the last occurrence: with -a1 then -a2, the value is "2".
  for (auto it = Values.rbegin(); it != Values.rend(); ++it) {
    if (it->Name == name) return it->Value;
  }
  return std::nullopt;
}

std::vector<std::string> TCommandLine::List(std::string_view name) const {
  std::vector<std::string> values;
  for (const TSwitch& item : Values) {
    if (item.Name == name) values.push_back(item.Value);
  }
  return values;
}

bool TSwitchSet::HasOther(std::string_view name) const {
  return std::find(Others.begin(), Others.end(), name) != Others.end();
}

int TSwitchSet::Level() const {
  // The last digit wins: "-5 -9" gives 9.
  for (auto it = Letters.rbegin(); it != Letters.rend(); ++it) {
    if (*it >= '0' && *it <= '9') return *it - '0';
  }
  return -1;
}

bool ParseSwitches(const std::vector<std::string>& switches, std::string_view letters,
                   const std::vector<std::string_view>& others, TSwitchSet& set,
                   std::string& error) {
  set = TSwitchSet{};
  for (const std::string& token : switches) {
    // Whole allowed long names are matched first, so "-FF" is not split into two F letters.
    if (std::find(others.begin(), others.end(), token) != others.end()) {
      set.Others.push_back(token);
      continue;
    }
    // A "--" token that is not an allowed long name is rejected.
    bool valid = token.size() >= 2 && token[0] == '-' && token[1] != '-';
    for (std::size_t i = 1; valid && i < token.size(); ++i) {
      valid = letters.find(token[i]) != std::string_view::npos;
    }
    if (!valid) {
      error = "unknown switch: " + token;
      return false;
    }
    // Everything after the dash is added, so "-rj" adds r and j.
    set.Letters.append(token, 1);
  }
  return true;
}

}  // namespace dlls

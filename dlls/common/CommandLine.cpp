#include "dlls/common/CommandLine.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/CodePage.h"

namespace dlls {
namespace {

constexpr std::size_t kMaxResponseFileSize = 64u << 20;

bool IsBlank(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

bool ReadResponseFile(const std::string& path, std::string& content, std::string& error) {
  struct stat info {};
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
  if (in.bad()) {
    error = "cannot read response file: " + path;
    return false;
  }
  return true;
}

// "@file" is a response file when the file exists; otherwise the token is an ordinary name.
bool IsResponseFileToken(const std::string& token) {
  if (token.size() < 2 || token[0] != '@') return false;
  struct stat info {};
  return ::stat(token.c_str() + 1, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::vector<std::string> Tokenize(std::string_view line) {
  std::vector<std::string> tokens;
  std::size_t pos = 0;
  while (pos < line.size()) {
    if (IsBlank(line[pos])) {
      ++pos;
      continue;
    }
    std::string token;
    if (line[pos] == '"') {
      ++pos;
      std::size_t end = pos;
      while (end < line.size() &&
             !(line[end] == '"' && (end + 1 == line.size() || IsBlank(line[end + 1])))) {
        ++end;
      }
      token.assign(line.substr(pos, end - pos));
      pos = end < line.size() ? end + 1 : end;
    } else {
      const std::size_t start = pos;
      while (pos < line.size() && !IsBlank(line[pos])) ++pos;
      token.assign(line.substr(start, pos - start));
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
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
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
      line = line.substr(1, line.size() - 2);
    }
    if (!line.empty()) names.emplace_back(line);
  }
  return names;
}

bool ParseCommandLine(std::string_view line, TBaseFolder baseFolder, TCommandLine& command,
                      std::string& error) {
  command = TCommandLine{};
  std::vector<std::string> tokens = Tokenize(line);
  std::size_t index = 0;
  while (index < tokens.size() && tokens[index].size() >= 2 && tokens[index][0] == '-') {
    command.Switches.push_back(tokens[index++]);
  }
  if (index >= tokens.size() || tokens[index].empty()) {
    error = "no archive name";
    return false;
  }
  command.Archive = tokens[index++];
  if (baseFolder == TBaseFolder::Detect && index < tokens.size() &&
      platform::EndsWithChar(tokens[index], '/')) {
    command.BaseFolder = tokens[index++];
  }
  for (; index < tokens.size(); ++index) {
    std::string& token = tokens[index];
    if (token.empty()) continue;
    if (IsResponseFileToken(token)) {
      std::string content;
      if (!ReadResponseFile(token.substr(1), content, error)) return false;
      for (std::string& name : ParseResponseFile(content)) command.Names.push_back(std::move(name));
    } else {
      command.Names.push_back(std::move(token));
    }
  }
  return true;
}

bool TSwitchSet::HasOther(std::string_view name) const {
  return std::find(Others.begin(), Others.end(), name) != Others.end();
}

int TSwitchSet::Level() const {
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
    if (std::find(others.begin(), others.end(), token) != others.end()) {
      set.Others.push_back(token);
      continue;
    }
    bool valid = token.size() >= 2 && token[0] == '-' && token[1] != '-';
    for (std::size_t i = 1; valid && i < token.size(); ++i) {
      valid = letters.find(token[i]) != std::string_view::npos;
    }
    if (!valid) {
      error = "unknown switch: " + token;
      return false;
    }
    set.Letters.append(token, 1);
  }
  return true;
}

}  // namespace dlls

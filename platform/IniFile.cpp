/*
 * Reads and rewrites INI text in a file, scanning the whole file again on every call instead of
 * keeping it in memory. ReadLines splits the first kMaxIniFileSize bytes into lines. FindValue
 * looks through them for the first matching key inside a matching section, and the typed readers
 * fall back to their defaults when it finds nothing or the text does not parse. WriteString reads
 * the same lines, replaces or inserts one key line and writes the whole file back, so every write
 * costs a full read and rewrite.
 */
#include "platform/IniFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/CodePage.h"
#include "platform/NameRules.h"

namespace platform {
namespace {

constexpr std::string_view kBlanks = " \t";

// Gives an empty view when text holds only blanks, so a blank line trims to empty.
std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// Section and key names compare without regard to ASCII letter case, as Windows does.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// "[name]" gives true and the name; anything else is not a section header.
bool ParseSectionHeader(std::string_view line, std::string_view& name) {
  const std::string_view t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  // Only the first ']' closes the name and anything after it is ignored: "[a]b]" gives "a", and
  // "[a] ; note" gives "a".
  const std::size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

// "key=value" gives true with the trimmed key and value.
bool ParseKeyLine(std::string_view line, std::string_view& key, std::string_view& value) {
  // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c"; a line whose key is
  // blank is not a key line.
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(line.substr(0, eq));
  value = Trim(line.substr(eq + 1));
  return !key.empty();
}

// Cuts a text to at most kMaxIniValueLength bytes without splitting a character.
std::string CutToLimit(std::string_view text) {
  return std::string(text.substr(0, WholeCharPrefix(text, kMaxIniValueLength)));
}

// A value written on one line: a line break would start a new key.
std::string OneLine(std::string_view value) {
  // Everything from the first CR or LF on is dropped: "a\nb" is written as "a".
  const std::size_t end = value.find_first_of("\r\n");
  return std::string(value.substr(0, end));
}

// Lets unique_ptr close the FILE however the reader or writer leaves, including by throwing.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// A "0x" prefix counts only with at least one character after it: "0x" alone stays decimal and
// fails at the 'x'. Signs are read only in decimal, so "0x-1" is refused.
bool ParseIniInteger(std::string_view text, int& value) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  bool negative = false;
  if (base == 10 && !text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  std::int64_t result = 0;
  for (const char ch : text) {
    int digit = 0;
    if (ch >= '0' && ch <= '9') {
      digit = ch - '0';
    } else if (base == 16 && ch >= 'a' && ch <= 'f') {
      digit = ch - 'a' + 10;
    } else if (base == 16 && ch >= 'A' && ch <= 'F') {
      digit = ch - 'A' + 10;
    } else {
      return false;
    }
    result = result * base + digit;
    // Checking after every digit keeps result within 64 bits however many digits follow; the same
    // cap bounds decimals before the sign and range test.
    if (result > 0xFFFFFFFFLL) return false;
  }
  if (base == 16) {
    // Eight hexadecimal digits cover the whole 32-bit pattern, negative numbers included.
    value = static_cast<int>(static_cast<std::uint32_t>(result));
    return true;
  }
  // "-2147483648" accumulates 2147483648, passes the cap and becomes INT32_MIN, which is accepted;
  // "2147483648" fails the range test.
  if (negative) result = -result;
  if (result < INT32_MIN || result > INT32_MAX) return false;
  value = static_cast<int>(result);
  return true;
}

std::vector<std::string> TIniFile::ReadLines() const {
  std::vector<std::string> lines;
  // A file that cannot be opened reads as no lines, so every read gives its default and
  // WriteString creates the file.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName_.c_str(), "rb"));
  if (!file) return lines;
  std::string content(kMaxIniFileSize, '\0');
  const std::size_t got = std::fread(content.data(), 1, content.size(), file.get());
  content.resize(got);
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find_first_of("\r\n", start);
    if (end == std::string::npos) end = content.size();
    lines.emplace_back(content, start, end - start);
    // CR, LF and CR LF each end one line, so "a\r\n\r\nb" gives "a", "", "b"; a final line break
    // adds no empty line because the loop stops at the end.
    if (end < content.size() && content[end] == '\r' && end + 1 < content.size() &&
        content[end + 1] == '\n') {
      ++end;
    }
    start = end + 1;
  }
  return lines;
}

bool TIniFile::FindValue(std::string_view section, std::string_view ident,
                         std::string& value) const {
  bool inSection = false;
  // Each header decides inSection afresh, so a later section with the same name is searched too;
  // lines before the first header never match.
  for (const std::string& line : ReadLines()) {
    std::string_view name;
    if (ParseSectionHeader(line, name)) {
      inSection = SameName(name, Trim(section));
      continue;
    }
    std::string_view key, text;
    if (inSection && ParseKeyLine(line, key, text) && SameName(key, Trim(ident))) {
      // Windows removes one pair of enclosing quotation marks.
      if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
          text.back() == text.front()) {
        // A lone quotation mark, or unlike marks at the two ends, stays as it is.
        text = text.substr(1, text.size() - 2);
      }
      value = CutToLimit(text);
      return true;
    }
  }
  return false;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view defaultValue) const {
  std::string value;
  if (FindValue(section, ident, value)) return value;
  // The default is cut to the same limit as a stored value.
  return CutToLimit(defaultValue);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view ident,
                          int defaultValue) const {
  std::string text;
  if (!FindValue(section, ident, text)) return defaultValue;
  int value = 0;
  // A stored value that does not parse gives the default, the same as a missing key.
  return ParseIniInteger(text, value) ? value : defaultValue;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const {
  // A stored "yes" is not a number and gives the default; "2" gives true.
  return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view ident) const {
  std::string value;
  return FindValue(section, ident, value);
}

void TIniFile::WriteString(std::string_view section, std::string_view ident,
                           std::string_view value) {
  std::vector<std::string> lines = ReadLines();
  // The key is trimmed and the value cut at its first line break; the value is not cut to
  // kMaxIniValueLength here.
  const std::string newLine = std::string(Trim(ident)) + "=" + OneLine(value);

  // Find the section, the key inside it, and the line after the section's last key.
  std::ptrdiff_t sectionLine = -1, keyLine = -1, insertAt = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view name;
    if (ParseSectionHeader(lines[i], name)) {
      // Only the first section with the name is searched, so keys of a later section with the same
      // name are never replaced.
      if (sectionLine >= 0) break;  // the next section ends ours
      if (SameName(name, Trim(section))) {
        sectionLine = static_cast<std::ptrdiff_t>(i);
        insertAt = sectionLine + 1;
      }
      continue;
    }
    if (sectionLine < 0) continue;
    std::string_view key, text;
    if (ParseKeyLine(lines[i], key, text)) {
      // insertAt follows the last key line seen, so blank lines and comments after the section's
      // keys stay after the new key; a section without keys gets it right below its header.
      insertAt = static_cast<std::ptrdiff_t>(i) + 1;
      if (SameName(key, Trim(ident))) {
        keyLine = static_cast<std::ptrdiff_t>(i);
        break;
      }
    }
  }
  if (keyLine >= 0) {
    lines[static_cast<std::size_t>(keyLine)] = newLine;
  } else if (sectionLine >= 0) {
    lines.insert(lines.begin() + insertAt, newLine);
  } else {
    lines.push_back("[" + std::string(Trim(section)) + "]");
    lines.push_back(newLine);
  }

  std::string content;
  // Every line is written back ending in LF alone, whatever breaks the file used before.
  for (const std::string& line : lines) content += line + "\n";
  const std::string error = fileName_ + " に書き込めません";
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName_.c_str(), "wb"));
  if (!file) throw EIniFileException(error);
  // A short write and a failed flush both raise the exception, so buffered data is checked before
  // the file is closed.
  const bool written = std::fwrite(content.data(), 1, content.size(), file.get()) == content.size();
  const bool flushed = std::fflush(file.get()) == 0;
  if (!written || !flushed) throw EIniFileException(error);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view ident, int value) {
  WriteString(section, ident, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

}  // namespace platform

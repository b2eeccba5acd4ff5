// Profile (INI) files read and written the way Windows profile functions do: every write goes
// to the file at once and reports failure, new keys follow the keys already in their section,
// and reading applies the Windows rules (defaults for missing values, "0x" hexadecimal
// integers, texts cut to 2,047 characters). The file is untrusted input: anything it holds
// reads as some value or as the default, and only its first kMaxIniFileSize bytes are read.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A value could not be written; the message reads "<path> に書き込めません".
class EIniFileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kMaxIniFileSize = 1 << 20;
inline constexpr std::size_t kMaxIniValueLength = 2047;

class TIniFile {
 public:
  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

  const std::string& FileName() const { return fileName_; }

  std::string ReadString(std::string_view section, std::string_view ident,
                         std::string_view defaultValue) const;
  // Decimal, or hexadecimal after "0x"/"0X"; anything else (or out of 32-bit range) gives
  // the default.
  int ReadInteger(std::string_view section, std::string_view ident, int defaultValue) const;
  // Any integer other than 0 is true.
  bool ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const;
  bool ValueExists(std::string_view section, std::string_view ident) const;

  // Raise EIniFileException when the file cannot be written.
  void WriteString(std::string_view section, std::string_view ident, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view ident, int value);
  void WriteBool(std::string_view section, std::string_view ident, bool value);

 private:
  std::vector<std::string> ReadLines() const;
  bool FindValue(std::string_view section, std::string_view ident, std::string& value) const;

  std::string fileName_;
};

// The integer rules on their own: true and the value when text is a number in one of the
// accepted forms.
bool ParseIniInteger(std::string_view text, int& value);

}  // namespace platform

// The process's ANSI code page: the narrow encoding every text and path of the program is in.
// UTF-8 by default, CP932 (Shift-JIS) when the locale says so. Every rule about "whole
// characters" (the last character of a folder, searching for a delimiter) goes through here,
// so that the second byte of a double-byte character is never taken for a delimiter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

enum class TCodePage { Utf8, Cp932 };

TCodePage AnsiCodePage();
void SetAnsiCodePage(TCodePage codePage);  // tests, and start-up from the locale
TCodePage CodePageFromLocale();            // what LC_CTYPE's codeset asks for

// Sets a code page for the lifetime of the object and restores the previous one.
class TCodePageScope {
 public:
  explicit TCodePageScope(TCodePage codePage) : saved_(AnsiCodePage()) {
    SetAnsiCodePage(codePage);
  }
  ~TCodePageScope() { SetAnsiCodePage(saved_); }
  TCodePageScope(const TCodePageScope&) = delete;
  TCodePageScope& operator=(const TCodePageScope&) = delete;

 private:
  TCodePage saved_;
};

// Whether the byte starts a character of more than one byte in the active code page.
bool IsLeadByte(unsigned char byte);

// Length in bytes of the character starting at pos (at least 1, never past the text's end).
std::size_t CharLength(std::string_view text, std::size_t pos);

// Position of the character after the one at pos.
inline std::size_t NextCharPos(std::string_view text, std::size_t pos) {
  return pos + CharLength(text, pos);
}

// Length of the longest start of the text that is whole characters and at most limit bytes.
std::size_t WholeCharPrefix(std::string_view text, std::size_t limit);

// Start of the text's last whole character; npos for an empty text.
std::size_t LastCharStart(std::string_view text);

// Whether the text's last whole character is the single-byte character ch.
bool EndsWithChar(std::string_view text, char ch);

// First position >= from where the single-byte character ch stands as a whole character.
std::size_t FindChar(std::string_view text, char ch, std::size_t from = 0);

// Last position where ch stands as a whole character; npos when it does not.
std::size_t FindLastChar(std::string_view text, char ch);

// Number of whole characters.
std::size_t CharCount(std::string_view text);

// UTF-16 <-> the ANSI code page. Characters the code page cannot hold become "?".
std::string WideToAnsi(std::u16string_view wide);
std::u16string AnsiToWide(std::string_view ansi);
std::string WideToAnsi(std::wstring_view wide);  // wchar_t holds UTF-32 here

// Conversions between the ANSI code page and UTF-8, for the GUI and the archive format.
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

// Conversions between two named encodings (iconv names), "?" for what cannot be converted.
std::string ConvertEncoding(std::string_view text, const char* from, const char* to);

// Whether the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

}  // namespace platform

/*
 * Keeps the process-wide code page in one atomic and answers, for UTF-8 and CP932 alike, where
 * each character of a byte string starts and ends, so that searches and truncations land on
 * character boundaries. CharLength is the one place where the two encodings differ. NextCharPos,
 * and through it the prefix, last-character, count and search functions, walk the text from its
 * start with it. Conversions go through ConvertEncoding, which wraps iconv and puts a question
 * mark for each unit it cannot convert. Each answer depends on the code page at the moment of the
 * call.
 */
#include "platform/CodePage.h"

#include <iconv.h>
#include <langinfo.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace platform {
namespace {

// Relaxed order suffices: the value is read on its own and guards no other data.
std::atomic<TCodePage> gCodePage{TCodePage::Utf8};

const char* IconvName(TCodePage codePage) {
  // Only two code pages exist, so anything but CP932 is named UTF-8.
  return codePage == TCodePage::Cp932 ? "CP932" : "UTF-8";
}

// Length of a well-formed UTF-8 sequence at pos, or 1 for a stray or broken byte.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  std::size_t len = 1;
  // lo and hi bound only the second byte; later continuation bytes take 0x80 to 0xBF.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only start overlong forms, so two-byte leads begin at C2.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    // E0 with a second byte below A0 would be overlong; ED above 9F would encode a surrogate.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    // F0 below 90 would be overlong; F4 above 8F would go past U+10FFFF, and no lead above F4 is
    // valid.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  // A sequence cut off by the end of the text counts as one stray byte, so no walk reads past the
  // end.
  if (pos + len > text.size()) return 1;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    const unsigned char min = i == 1 ? lo : 0x80;
    const unsigned char max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) return 1;
  }
  return len;
}

// unique_ptr needs a pointer type, so the iconv descriptor sits in a heap cell that this deleter
// closes and frees.
struct IconvCloser {
  void operator()(iconv_t* cd) const {
    iconv_close(*cd);
    delete cd;
  }
};

}  // namespace

TCodePage AnsiCodePage() {
  return gCodePage.load(std::memory_order_relaxed);
}

void SetAnsiCodePage(TCodePage codePage) {
  gCodePage.store(codePage, std::memory_order_relaxed);
}

TCodePage CodePageFromLocale() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr) return TCodePage::Utf8;
  std::string name(codeset);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name == "SJIS" || name == "CP932" || name == "SHIFT_JIS" || name == "SHIFT-JIS" ||
      name == "WINDOWS-31J" || name == "MS_KANJI") {
    return TCodePage::Cp932;
  }
  return TCodePage::Utf8;
}

bool IsLeadByte(unsigned char byte) {
  if (AnsiCodePage() == TCodePage::Cp932) {
    // CP932 leads are 81 to 9F and E0 to FC; the byte after a lead is taken as its trail, whatever
    // its value.
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  }
  return byte >= 0xC2 && byte <= 0xF4;
}

std::size_t CharLength(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 1;
  if (AnsiCodePage() == TCodePage::Cp932) {
    const auto b = static_cast<unsigned char>(text[pos]);
    // A lead byte in the last position has no trail and counts as one byte.
    return IsLeadByte(b) && pos + 1 < text.size() ? 2 : 1;
  }
  return Utf8SequenceLength(text, pos);
}

std::size_t WholeCharPrefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();  // the whole text ends with a whole character
  std::size_t length = 0;
  // Example in UTF-8: bytes 61 C3 A9 with limit 2; after the one-byte character the next one ends
  // at 3, past 2, so the answer is 1 and the two-byte character is not cut.
  while (length < text.size()) {
    const std::size_t next = NextCharPos(text, length);
    if (next > limit) break;
    length = next;
  }
  return length;
}

std::size_t LastCharStart(std::string_view text) {
  if (text.empty()) return std::string_view::npos;
  std::size_t pos = 0;
  std::size_t last = 0;
  while (pos < text.size()) {
    last = pos;
    pos = NextCharPos(text, pos);
  }
  return last;
}

bool EndsWithChar(std::string_view text, char ch) {
  const std::size_t last = LastCharStart(text);
  // The last character must be one byte long: in CP932 the text 95 5C ends in a backslash byte,
  // but that byte is a trail, the last character starts at 0, and the answer for a backslash is
  // false.
  return last != std::string_view::npos && last == text.size() - 1 && text[last] == ch;
}

namespace {

// Whether searching the bytes finds exactly the characters ch: no byte of a longer UTF-8
// character is ASCII, and no CP932 trail byte lies below 0x40 (path delimiters, dots, colons).
bool ByteSearchFindsChars(char ch) {
  const auto byte = static_cast<unsigned char>(ch);
  return AnsiCodePage() == TCodePage::Cp932 ? byte < 0x40 : byte < 0x80;
}

}  // namespace

std::size_t FindChar(std::string_view text, char ch, std::size_t from) {
  if (ByteSearchFindsChars(ch)) return text.find(ch, from);
  // Walk from the start so that character boundaries are known, then report from `from` on.
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t len = CharLength(text, pos);
    // Only single-byte characters match; a trail byte equal to ch lies inside a two-byte step and
    // is passed over.
    if (pos >= from && len == 1 && text[pos] == ch) return pos;
    pos += len;
  }
  return std::string_view::npos;
}

std::size_t FindLastChar(std::string_view text, char ch) {
  if (ByteSearchFindsChars(ch)) return text.rfind(ch);
  std::size_t found = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t len = CharLength(text, pos);
    // found is overwritten on each match, so the last whole match wins; the walk must run from the
    // start, because a trail byte cannot be recognized from the back.
    if (len == 1 && text[pos] == ch) found = pos;
    pos += len;
  }
  return found;
}

std::size_t CharCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos = NextCharPos(text, pos)) ++count;
  return count;
}

std::string ConvertEncoding(std::string_view text, const char* from, const char* to) {
  if (text.empty()) return {};
  iconv_t raw = iconv_open(to, from);
  // When iconv cannot open the pair of encodings, the text comes back unconverted.
  if (raw == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::unique_ptr<iconv_t, IconvCloser> cd(new iconv_t(raw));

  std::string out;
  // Four output bytes per input byte is a first size; E2BIG below grows it.
  out.resize(text.size() * 4 + 16);
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  std::size_t written = 0;
  // The replacement for a character the target cannot hold, in the target encoding.
  const std::string question =
      std::string(to).rfind("UTF-16", 0) == 0 ? std::string("?\0", 2) : std::string("?");
  while (inLeft > 0) {
    char* outPtr = out.data() + written;
    std::size_t outLeft = out.size() - written;
    const std::size_t rc = iconv(*cd, &in, &inLeft, &outPtr, &outLeft);
    // written is taken from outLeft before any resize, since a resize can move the buffer that
    // outPtr pointed into.
    written = out.size() - outLeft;
    // Any result but -1 means iconv took all remaining input.
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else {
      // EILSEQ or EINVAL: skip one source unit and put a replacement character.
      const std::size_t unit = std::string(from).rfind("UTF-16", 0) == 0 ? 2 : 1;
      // Skipping one unit (two bytes for a UTF-16 source) moves past the bad input, so each pass
      // makes progress and the loop ends.
      const std::size_t skip = std::min(unit, inLeft);
      in += skip;
      inLeft -= skip;
      // Room for the replacement is made first, so replace writes over spare bytes instead of
      // growing the string.
      if (out.size() - written < question.size()) out.resize(out.size() * 2 + question.size());
      out.replace(written, question.size(), question);
      written += question.size();
    }
  }
  out.resize(written);
  return out;
}

std::string WideToAnsi(std::u16string_view wide) {
  // The code units are handed over as raw bytes, two per unit, and read as UTF-16LE.
  const std::string_view bytes(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
  return ConvertEncoding(bytes, "UTF-16LE", IconvName(AnsiCodePage()));
}

std::string WideToAnsi(std::wstring_view wide) {
  const std::string_view bytes(reinterpret_cast<const char*>(wide.data()),
                               wide.size() * sizeof(wchar_t));
  return ConvertEncoding(bytes, "UTF-32LE", IconvName(AnsiCodePage()));
}

std::u16string AnsiToWide(std::string_view ansi) {
  const std::string bytes = ConvertEncoding(ansi, IconvName(AnsiCodePage()), "UTF-16LE");
  std::u16string wide(bytes.size() / 2, u'\0');
  std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
  return wide;
}

std::string AnsiToUtf8(std::string_view ansi) {
  // In UTF-8 mode nothing needs converting; the only other code page is CP932.
  if (AnsiCodePage() == TCodePage::Utf8) return std::string(ansi);
  return ConvertEncoding(ansi, "CP932", "UTF-8");
}

std::string Utf8ToAnsi(std::string_view utf8) {
  if (AnsiCodePage() == TCodePage::Utf8) return std::string(utf8);
  return ConvertEncoding(utf8, "UTF-8", "CP932");
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto b = static_cast<unsigned char>(text[pos]);
    const std::size_t len = Utf8SequenceLength(text, pos);
    // Utf8SequenceLength answers 1 both for ASCII and for a broken byte, so a length of 1 on a
    // byte of 0x80 or more marks the text as malformed.
    if (len == 1 && b >= 0x80) return false;
    pos += len;
  }
  return true;
}

}  // namespace platform

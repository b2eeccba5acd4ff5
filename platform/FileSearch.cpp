/*
 * Finds the entries of one folder whose names fit a Windows-style mask. The mask becomes tokens
 * that carry the dot rules, and a memoised matcher tries them against the name split into
 * characters. TFileSearch opens the folder once and fills its list in Start: one examined name, or
 * every entry plus "." and "..", filtered by the mask and sorted. Next builds each record relative
 * to the open folder and skips those the attribute filter excludes.
 */
#include "platform/FileSearch.h"

#include <algorithm>
#include <cerrno>

#include "platform/CodePage.h"
#include "platform/NameRules.h"
#include "platform/Paths.h"

namespace platform {
namespace {

// The mask after the translation Windows applies before matching: "?" matches one character
// but also nothing at a dot or at the end of the name; "*" before a dot stops at the name's last
// dot; a dot before a wildcard or at the end also matches the end of the name.
enum class TToken { Literal, Star, DosStar, DosQm, DosDot };

struct TMaskToken {
  TToken Kind;
  std::string_view Text;  // the literal character
};

// Each character, as CharLength measures it, becomes one token whose kind depends on the character
// after it: "*.*" gives DosStar (a dot follows), DosDot (a "*" follows) and Star, while "*.txt"
// gives DosStar and then a Literal dot, because "t" follows it.
std::vector<TMaskToken> TranslateMask(std::string_view mask) {
  std::vector<TMaskToken> tokens;
  for (std::size_t pos = 0; pos < mask.size(); pos = NextCharPos(mask, pos)) {
    const std::string_view ch = mask.substr(pos, CharLength(mask, pos));
    const std::size_t nextPos = pos + ch.size();
    const char next = nextPos < mask.size() ? mask[nextPos] : '\0';
    if (ch == "?") {
      tokens.push_back({TToken::DosQm, ch});
    } else if (ch == "*") {
      tokens.push_back({next == '.' ? TToken::DosStar : TToken::Star, ch});
    } else if (ch == "." && (next == '?' || next == '*' || next == '\0')) {
      tokens.push_back({TToken::DosDot, ch});
    } else {
      tokens.push_back({TToken::Literal, ch});
    }
  }
  return tokens;
}

// Matches by recursion over (token index, character index) and stores each pair's result in memo_,
// so each of the (tokens+1)×(chars+1) states is computed once however much the stars backtrack.
class TMaskMatcher {
 public:
  TMaskMatcher(std::string_view name, std::string_view mask) : tokens_(TranslateMask(mask)) {
    for (std::size_t pos = 0; pos < name.size(); pos = NextCharPos(name, pos)) {
      chars_.push_back(name.substr(pos, CharLength(name, pos)));
      if (chars_.back() == ".") lastDot_ = chars_.size() - 1;
    }
    memo_.assign((tokens_.size() + 1) * (chars_.size() + 1), kUnknown);
  }

  bool Matches() { return Match(0, 0); }

 private:
  static constexpr signed char kUnknown = -1;

  bool Match(std::size_t ti, std::size_t ni) {
    signed char& memo = memo_[ti * (chars_.size() + 1) + ni];
    if (memo == kUnknown) memo = Compute(ti, ni) ? 1 : 0;
    return memo == 1;
  }

  bool Compute(std::size_t ti, std::size_t ni) {
    const std::size_t count = chars_.size();
    // Only a mask used up exactly at the name's end matches.
    if (ti == tokens_.size()) return ni == count;
    const TMaskToken& token = tokens_[ti];
    const bool atDot = ni < count && chars_[ni] == ".";
    switch (token.Kind) {
      case TToken::Star:
        for (std::size_t k = ni; k <= count; ++k) {
          if (Match(ti + 1, k)) return true;
        }
        return false;
      // DosStar may take characters up to, but not past, the last dot still ahead; with no dot
      // ahead it acts like Star. For "*." against "a.b" it tries only k=0 and k=1, and neither
      // leaves DosDot at the name's end, so names with a dot fail.
      case TToken::DosStar: {
        const bool dotAhead = lastDot_ != kNone && lastDot_ >= ni;
        const std::size_t limit = dotAhead ? lastDot_ : count;
        for (std::size_t k = ni; k <= limit; ++k) {
          if (Match(ti + 1, k)) return true;
        }
        return false;
      }
      case TToken::DosQm: {
        if (ni < count && !atDot) return Match(ti + 1, ni + 1);
        std::size_t next = ti;
        while (next < tokens_.size() && tokens_[next].Kind == TToken::DosQm) ++next;
        return Match(next, ni);
      }
      // For "*.*" against "readme", DosStar takes all six characters, DosDot matches the end and
      // Star matches nothing, so names without a dot match too.
      case TToken::DosDot:
        if (atDot) return Match(ti + 1, ni + 1);
        return ni == count && Match(ti + 1, ni);
      case TToken::Literal:
        return ni < count && chars_[ni] == token.Text && Match(ti + 1, ni + 1);
    }
    return false;
  }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<TMaskToken> tokens_;
  std::vector<std::string_view> chars_;
  std::size_t lastDot_ = kNone;
  std::vector<signed char> memo_;
};

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
  return TMaskMatcher(name, mask).Matches();
}

// Without a delimiter the current folder is searched; "/x" searches the root. An empty mask leaves
// the list empty and sets no error.
TFileSearch::TFileSearch(std::string_view pattern, std::uint32_t attributeFilter, TMaskMode mode)
    : filter_(attributeFilter) {
  const std::size_t slash = FindLastChar(pattern, kPathDelimiter);
  std::string_view mask = pattern;
  std::string folder;
  if (slash != std::string_view::npos) {
    folder = slash == 0 ? std::string("/") : std::string(pattern.substr(0, slash));
    mask = pattern.substr(slash + 1);
  }
  if (mask.empty()) return;
  folder_ = OpenFolder(folder);
  if (!folder_.Valid()) {
    Failed();
    return;
  }
  Start(mask, mode);
}

bool TFileSearch::Failed() {
  // A folder or name that is not there finds nothing; anything else is an error to report.
  if (errno != ENOENT && errno != ENOTDIR) error_ = errno;
  entries_.clear();
  return false;
}

// Only the one name is examined, without following a link, so a missing name ends in Failed and
// finds nothing.
void TFileSearch::Start(std::string_view mask, TMaskMode mode) {
  if (mode == TMaskMode::Literal || !HasWildcards(mask)) {
    TDirEntry entry;
    entry.Name = std::string(mask);
    if (ExamineEntryAt(folder_.Get(), entry)) {
      entries_.push_back(std::move(entry));
    } else {
      Failed();
    }
    return;
  }
  std::vector<TDirEntry> all;
  if (!ReadFolderEntries(folder_.Get(), all)) {
    Failed();
    return;
  }
  // ReadFolderEntries leaves out "." and "..", so they are examined here and matched like any
  // other name.
  for (const char* dots : {".", ".."}) {
    TDirEntry entry;
    entry.Name = dots;
    if (ExamineEntryAt(folder_.Get(), entry)) all.push_back(std::move(entry));
  }
  for (TDirEntry& entry : all) {
    if (MatchesMask(entry.Name, mask)) entries_.push_back(std::move(entry));
  }
  std::sort(entries_.begin(), entries_.end(),
            [](const TDirEntry& a, const TDirEntry& b) { return a.Name < b.Name; });
}

TSearchRec SearchRecOf(int folder, const TDirEntry& entry) {
  const TFileInfo info = FileInfoAt(folder, entry);
  TSearchRec rec;
  rec.Name = entry.Name;
  rec.Attr = info.Attributes;
  rec.Size = info.Size;
  rec.CreationTime = info.CreationTime;
  rec.LastAccessTime = info.LastAccessTime;
  rec.LastWriteTime = info.LastWriteTime;
  rec.SpecialFile = info.SpecialFile;
  return rec;
}

// The filter is applied here because SearchRecOf reads a link to a file as that file, which can
// change its attributes; rejected entries are skipped.
bool TFileSearch::Next(TSearchRec& entry) {
  while (next_ < entries_.size()) {
    const TDirEntry& found = entries_[next_++];
    TSearchRec rec = SearchRecOf(folder_.Get(), found);
    if (!PassesAttributeFilter(rec.Attr, filter_)) continue;
    entry = std::move(rec);
    return true;
  }
  return false;
}

}  // namespace platform

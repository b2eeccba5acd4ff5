/*
 * Implements the string lists and the byte-wise comparisons they order by. TStrings builds its
 * shared operations (search, bulk add, joining and splitting text, assignment) only on the virtual
 * accessors, so a derived list supplies just the storage. When a TStringList is sorted, Add,
 * AddMany, IndexOf and Find rely on the entries staying in Compare order. Sort restores that order
 * whenever sorting is switched on or the comparison changes, and Put and Insert are refused on a
 * sorted list. Adding or inserting an entry clears entriesExamined_; Put keeps it only for a
 * shortened path.
 */
#include "framework/Strings.h"

#include <algorithm>

#include "framework/Exceptions.h"
#include "platform/Paths.h"

namespace framework {
namespace {

// Only a to z are raised to upper case, and bytes of 128 and up pass unchanged. Folding to upper
// case puts '_' (0x5F) after every letter: "a" folds to 'A' (0x41), so "a" sorts before "_".
unsigned char FoldAscii(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

// Maps any compare result to -1, 0 or 1; for example 7 gives 1.
int Sign(int v) {
  return (v > 0) - (v < 0);
}

}  // namespace

// string_view::compare orders by unsigned bytes, so a byte such as 0xE9 sorts after every ASCII
// byte.
int AnsiCompareStr(std::string_view a, std::string_view b) {
  return Sign(a.compare(b));
}

int AnsiCompareText(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = FoldAscii(a[i]);
    const unsigned char y = FoldAscii(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // When one text is a prefix of the other, the shorter one comes first: "ab" sorts before "abc".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Bytes break only the folded ties: "A.mp3" against "a.mp3" folds equal, then 'A' (0x41) is less
// than 'a' (0x61), giving -1. The result is 0 only for identical names.
int CompareFileNames(std::string_view a, std::string_view b) {
  const int folded = AnsiCompareText(a, b);
  return folded != 0 ? folded : AnsiCompareStr(a, b);
}

// A linear scan that always ignores case, whatever the derived list's own rule.
std::ptrdiff_t TStrings::IndexOf(std::string_view value) const {
  for (std::size_t i = 0; i < Count(); ++i) {
    if (AnsiCompareText(Get(i), value) == 0) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

void TStrings::AddStrings(const TStrings& other) {
  for (std::size_t i = 0; i < other.Count(); ++i) Add(other.Get(i));
}

// Every entry, the last included, gets CR LF, so ["a","b"] gives "a\r\nb\r\n" and an empty list
// gives "".
std::string TStrings::Text() const {
  std::string text;
  for (std::size_t i = 0; i < Count(); ++i) {
    text += Get(i);
    text += "\r\n";
  }
  return text;
}

// "a\r\n\nb" gives "a", "", "b": CR LF counts as one break and a lone LF as another. A trailing
// break adds no empty entry, and empty text leaves the list empty.
void TStrings::SetText(std::string_view text) {
  Clear();
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    Add(std::string(text.substr(pos, end - pos)));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
      ++end;
    pos = end + 1;
  }
}

void TStrings::Assign(const TPersistent& source) {
  if (const auto* other = dynamic_cast<const TStrings*>(&source)) {
    // Without this check, Clear would empty the source before it is copied.
    if (other == this) return;
    Clear();
    AddStrings(*other);
    return;
  }
  TPersistent::Assign(source);
}

void TStrings::AssignTo(TPersistent& dest) const {
  TPersistent::AssignTo(dest);
}

TStringList::TStringList(std::initializer_list<std::string> items) : items_(items) {}

namespace {

// Whether tail is path with leading folders cut off: a non-empty end of it that starts right
// after a delimiter (or is all of it).
bool IsTailAtDelimiter(std::string_view path, std::string_view tail) {
  if (tail.empty() || !path.ends_with(tail)) return false;
  return tail.size() == path.size() ||
         path[path.size() - tail.size() - 1] == platform::kPathDelimiter;
}

}  // namespace

// Throws EListError for any index at or past Count, so an empty list rejects every index.
const std::string& TStringList::Get(std::size_t index) const {
  if (index >= items_.size())
    throw EListError(Format("List index out of bounds (%d)", {std::to_string(index)}));
  return items_[index];
}

void TStringList::Put(std::size_t index, std::string value) {
  if (sorted_) throw EListError("Operation not allowed on sorted list");
  if (index >= items_.size())
    throw EListError(Format("List index out of bounds (%d)", {std::to_string(index)}));
  // The flag survives only when the new value is a tail of the old one at a delimiter. With / as
  // the delimiter, "/m/a/b.mp3" to "a/b.mp3" keeps it, and "b.mp3x" drops it.
  if (entriesExamined_ && !IsTailAtDelimiter(items_[index], value)) entriesExamined_ = false;
  items_[index] = std::move(value);
}

std::size_t TStringList::Add(std::string value) {
  entriesExamined_ = false;
  if (!sorted_) {
    items_.push_back(std::move(value));
    return items_.size() - 1;
  }
  std::size_t index = 0;
  // Find returns the first equal entry or the insertion point. With dupAccept, inserting at that
  // index puts the new value before its existing equals.
  if (Find(value, index)) {
    switch (duplicates_) {
      case TDuplicates::dupIgnore:
        return index;
      case TDuplicates::dupError:
        throw EListError("String list does not allow duplicates");
      case TDuplicates::dupAccept:
        break;
    }
  }
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
  return index;
}

void TStringList::AddMany(std::vector<std::string> values) {
  entriesExamined_ = false;
  if (!sorted_) {
    items_.insert(items_.end(), std::make_move_iterator(values.begin()),
                  std::make_move_iterator(values.end()));
    return;
  }
  // Each branch below needs the values in list order, with equal values in the order they were
  // given.
  const std::vector<std::size_t> order = SortedOrder(values);
  // With no refusal due, refused equals the values' count, so the filter below keeps all.
  const std::size_t refused =
      duplicates_ == TDuplicates::dupError ? FirstDuplicate(values, order) : values.size();
  std::vector<std::string> sorted;
  sorted.reserve(values.size());
  const auto equal = [this](const std::string& a, const std::string& b) {
    return Compare(a, b) == 0;
  };
  // Walks runs of values that Compare calls equal. Each run is handled once against the entries
  // already in the list.
  for (std::size_t i = 0; i < order.size();) {
    std::size_t end = i + 1;
    while (end < order.size() && equal(values[order[i]], values[order[end]])) ++end;
    std::size_t at = 0;
    const bool listed = Find(values[order[i]], at);
    if (duplicates_ == TDuplicates::dupIgnore) {
      // The first of equal values is kept, and none when the list holds one already.
      if (!listed) sorted.push_back(std::move(values[order[i]]));
    } else {
      // Each Add goes before the equal entries already there: the last given comes first.
      for (std::size_t k = end; k-- > i;) {
        // Values from the refused one onward are left out, as one Add each would have thrown
        // before reaching them. For example, "B" then "b" in a case-insensitive list ends as "b",
        // "B".
        if (order[k] < refused) sorted.push_back(std::move(values[order[k]]));
      }
    }
    i = end;
  }
  std::vector<std::string> merged;
  merged.reserve(items_.size() + sorted.size());
  // On a tie the new value goes first, as Add puts it before its equals.
  std::merge(std::make_move_iterator(sorted.begin()), std::make_move_iterator(sorted.end()),
             std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()),
             std::back_inserter(merged),
             [this](const std::string& a, const std::string& b) { return Compare(a, b) < 0; });
  // std::merge takes from its first range on ties, so new values land before equal entries already
  // listed.
  items_ = std::move(merged);
  // Thrown only after the accepted values are in, matching a run of Adds that stops at the refused
  // one.
  if (refused < values.size()) throw EListError("String list does not allow duplicates");
}

// The index of the first value, in the order given, that one Add each would refuse: one equal to
// an entry of the list or to an earlier value. The values' count when there is none.
std::vector<std::size_t> TStringList::SortedOrder(const std::vector<std::string>& values) const {
  std::vector<std::size_t> order(values.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // A custom comparison other than CompareFileNames can only be called directly. This includes a
  // lambda that wraps CompareFileNames, since SetCompare cannot recognise it.
  if (compare_ && !fileNameOrder_) {
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return Compare(values[a], values[b]) < 0;
    });
    return order;
  }
  // Byte order of std::string matches AnsiCompareStr.
  if (!fileNameOrder_ && caseSensitive_) {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
    return order;
  }
  // Case-insensitive orders compare the values' folded forms, made once each and kept side by
  // side, instead of folding both sides of every one of the N log N comparisons.
  std::string folded;
  std::size_t total = 0;
  for (const std::string& value : values) total += value.size();
  folded.reserve(total);
  // Holds one more slot than there are values, so key(i) always spans starts[i] to starts[i+1].
  // For example, ["ab","C"] gives folded "ABC" and starts [0,2,3].
  std::vector<std::size_t> starts(values.size() + 1);
  for (std::size_t i = 0; i < values.size(); ++i) {
    starts[i] = folded.size();
    for (const char c : values[i]) folded.push_back(static_cast<char>(FoldAscii(c)));
  }
  starts[values.size()] = folded.size();
  const auto key = [&](std::size_t i) {
    return std::string_view(folded).substr(starts[i], starts[i + 1] - starts[i]);
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int byFolded = key(a).compare(key(b));
    if (byFolded != 0 || !fileNameOrder_) return byFolded < 0;
    return values[a] < values[b];  // file names: equal but for case, by their bytes
  });
  return order;
}

// For example, values ["x","y","x"] against an empty list give order [0,2,1]. The x run holds
// indexes 0 and 2, so the result is 2: "x" and "y" go in, then the error.
std::size_t TStringList::FirstDuplicate(const std::vector<std::string>& values,
                                        const std::vector<std::size_t>& order) const {
  std::size_t first = values.size();
  for (std::size_t i = 0; i < order.size();) {
    std::size_t end = i + 1;
    while (end < order.size() && Compare(values[order[i]], values[order[end]]) == 0) ++end;
    std::size_t at = 0;
    // Stable order: order[i] is the earliest of its equals, order[i + 1] the next.
    if (Find(values[order[i]], at)) {
      first = std::min(first, order[i]);
    } else if (end - i > 1) {
      first = std::min(first, order[i + 1]);
    }
    i = end;
  }
  return first;
}

void TStringList::AddStrings(const TStrings& other) {
  std::vector<std::string> values;
  values.reserve(other.Count());
  for (std::size_t i = 0; i < other.Count(); ++i) values.push_back(other.Get(i));
  AddMany(std::move(values));
}

// An index equal to Count appends.
void TStringList::Insert(std::size_t index, std::string value) {
  if (sorted_) throw EListError("Operation not allowed on sorted list");
  if (index > items_.size())
    throw EListError(Format("List index out of bounds (%d)", {std::to_string(index)}));
  entriesExamined_ = false;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
}

// The examined flag is left as it is: removing entries does not change the others.
void TStringList::Delete(std::size_t index) {
  if (index >= items_.size())
    throw EListError(Format("List index out of bounds (%d)", {std::to_string(index)}));
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::ptrdiff_t TStringList::IndexOf(std::string_view value) const {
  // Binary search finds the first equal entry. The unsorted scan uses the list's own comparison,
  // unlike TStrings::IndexOf.
  if (sorted_) {
    std::size_t index = 0;
    return Find(value, index) ? static_cast<std::ptrdiff_t>(index) : -1;
  }
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (Compare(items_[i], value) == 0) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

void TStringList::SetSorted(bool sorted) {
  // Turning sorting off keeps the current order; turning it on sorts once.
  if (sorted && !sorted_) {
    sorted_ = true;
    Sort();
  }
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool caseSensitive) {
  caseSensitive_ = caseSensitive;
  // The case rule applies only while no custom comparison is set, since Compare checks compare_
  // first.
  if (sorted_) Sort();
}

void TStringList::SetCompare(TStringCompare compare) {
  compare_ = std::move(compare);
  using TCompareFunction = int (*)(std::string_view, std::string_view);
  // target yields non-null only when the stored callable is a plain function pointer of exactly
  // this type.
  const TCompareFunction* function = compare_.target<TCompareFunction>();
  fileNameOrder_ = function != nullptr && *function == &CompareFileNames;
  if (sorted_) Sort();
}

int TStringList::Compare(std::string_view a, std::string_view b) const {
  if (compare_) return compare_(a, b);
  return caseSensitive_ ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

// Requires the entries to be in Compare order. On an empty list it returns false with index 0.
bool TStringList::Find(std::string_view value, std::size_t& index) const {
  std::size_t lo = 0;
  std::size_t hi = items_.size();
  bool found = false;
  // Lower bound: the first entry not less than value, so a found index is the first equal one.
  while (lo < hi) {
    // Example: ["a","b","b","c"] searched for "b". mid 2 is equal, so hi becomes 2; mid 1 is
    // equal, so hi becomes 1; mid 0 is less, so lo becomes 1. The index is 1, the first "b".
    const std::size_t mid = lo + (hi - lo) / 2;
    const int c = Compare(items_[mid], value);
    if (c < 0) {
      lo = mid + 1;
    } else {
      if (c == 0) found = true;
      hi = mid;
    }
  }
  index = lo;
  return found;
}

void TStringList::Sort() {
  // Stable, so entries equal under Compare keep their present relative order.
  std::stable_sort(
      items_.begin(), items_.end(),
      [this](const std::string& a, const std::string& b) { return Compare(a, b) < 0; });
}

TFileNameList::TFileNameList() {
  // The comparison is set before sorting is switched on, so the first sort already uses file-name
  // order.
  SetCompare(CompareFileNames);
  SetSorted(true);
  SetDuplicates(TDuplicates::dupIgnore);
}

}  // namespace framework

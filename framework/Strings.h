// String lists: TStrings (the interface every list offers), TStringList (an ordered list that
// can keep itself sorted) and the comparisons they use.
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Classes.h"

namespace framework {

// Case-sensitive and case-insensitive comparison of ANSI texts (<0, 0, >0). Letters are
// folded as ASCII; multi-byte characters compare by their bytes, so the order is stable
// whatever the process's locale.
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);

// Case-insensitive order in which names equal but for letter case stay distinct (they sort
// next to each other, ordered by their bytes). The order the program lists file names in on a
// file system where A.mp3 and a.mp3 are two files.
int CompareFileNames(std::string_view a, std::string_view b);

class TStrings : public TPersistent {
 public:
  std::string ClassName() const override { return "TStrings"; }

  virtual std::size_t Count() const = 0;
  virtual const std::string& Get(std::size_t index) const = 0;
  virtual void Put(std::size_t index, std::string value) = 0;
  virtual std::size_t Add(std::string value) = 0;  // the index it went to
  virtual void Insert(std::size_t index, std::string value) = 0;
  virtual void Delete(std::size_t index) = 0;
  virtual void Clear() = 0;
  virtual std::ptrdiff_t IndexOf(std::string_view value) const;  // -1 when absent

  const std::string& operator[](std::size_t index) const { return Get(index); }
  virtual void AddStrings(const TStrings& other);

  // The entries joined, each followed by CR LF; setting splits at CR LF, LF or CR.
  std::string Text() const;
  void SetText(std::string_view text);

  void Assign(const TPersistent& source) override;

  // Range-for over the entries.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;

    const_iterator() = default;
    const_iterator(const TStrings* list, std::size_t index) : list_(list), index_(index) {}
    reference operator*() const { return list_->Get(index_); }
    pointer operator->() const { return &list_->Get(index_); }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++index_;
      return old;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    const TStrings* list_ = nullptr;
    std::size_t index_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, Count()}; }

 protected:
  void AssignTo(TPersistent& dest) const override;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

using TStringCompare = std::function<int(std::string_view, std::string_view)>;

class TStringList : public TStrings {
 public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> items);
  std::string ClassName() const override { return "TStringList"; }

  std::size_t Count() const override { return items_.size(); }
  const std::string& Get(std::size_t index) const override;
  void Put(std::size_t index, std::string value) override;
  // On a sorted list Add puts the value at its place and applies the duplicate rule; the
  // result is the index of the value (of the existing one when a duplicate is ignored).
  std::size_t Add(std::string value) override;
  void Insert(std::size_t index, std::string value) override;
  void Delete(std::size_t index) override;
  void Clear() override {
    items_.clear();
    entriesExamined_ = false;
  }
  std::ptrdiff_t IndexOf(std::string_view value) const override;
  // Adds the values as one Add each, in order, would (the same entries in the same order, the
  // same EListError after the values before a refused duplicate), but a sorted list sorts them
  // once and merges them in, so that many values cost O(N log N).
  void AddMany(std::vector<std::string> values);
  void AddStrings(const TStrings& other) override;

  // Whether every entry names a file-system entry that the walk which filled the list has just
  // examined, folders ending with the path delimiter: whoever resolves the names may take them
  // as they are instead of examining each again. Only such a walk sets it. Entries cut short
  // from the front at a delimiter (made relative to a folder above them) keep it; an entry added
  // or changed otherwise drops it.
  bool EntriesExamined() const { return entriesExamined_; }
  void SetEntriesExamined(bool examined) { entriesExamined_ = examined; }

  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool caseSensitive);
  // A comparison other than the case rule's; a sorted list re-sorts itself.
  void SetCompare(TStringCompare compare);

  // Binary search in a sorted list: true and the index when found, else false and the
  // insertion point.
  bool Find(std::string_view value, std::size_t& index) const;
  void Sort();

 private:
  int Compare(std::string_view a, std::string_view b) const;
  // The values' indexes in list order; ties keep the order the values were given in.
  std::vector<std::size_t> SortedOrder(const std::vector<std::string>& values) const;
  std::size_t FirstDuplicate(const std::vector<std::string>& sortedValues,
                             const std::vector<std::size_t>& order) const;

  std::vector<std::string> items_;
  bool sorted_ = false;
  bool entriesExamined_ = false;
  bool caseSensitive_ = false;
  TDuplicates duplicates_ = TDuplicates::dupIgnore;
  TStringCompare compare_;
  bool fileNameOrder_ = false;  // compare_ is CompareFileNames
};

// The sorted, duplicate-free list of file names the component builds: case-insensitive
// order, duplicates decided by exact comparison (two files A.mp3 and a.mp3 are both kept).
class TFileNameList : public TStringList {
 public:
  TFileNameList();
  std::string ClassName() const override { return "TFileNameList"; }
};

}  // namespace framework

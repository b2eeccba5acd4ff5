// Finds the item that holds an archive name, among hundreds of thousands, for a few bytes per
// item: an open-addressing table of item indexes whose names are the items' own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "dlls/common/PackList.h"

namespace dlls {

class TNameIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  explicit TNameIndex(const std::vector<TPackItem>& items) : items_(items) {}
  // The index of the item whose archive name is name, or npos.
  std::size_t Find(std::string_view name) const;
  // Adds the item at index, whose name must not be there yet.
  void Insert(std::size_t index);

 private:
  std::size_t SlotOf(std::string_view name) const;
  void Grow();

  const std::vector<TPackItem>& items_;
  std::vector<std::uint32_t> slots_;  // item index + 1; 0 is a free slot
  std::size_t count_ = 0;
};

}  // namespace dlls

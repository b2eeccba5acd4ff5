// Finds the item that holds an archive name, among hundreds of thousands, for a few bytes per
// item: an open-addressing table of item indexes whose names are the items' own, each with the
// hash of its name, so that a search reads only the names whose hash matches.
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
  // Room for this many items without growing.
  void Reserve(std::size_t count);

 private:
  // An item index + 1 (0: a free slot) and the hash of its name.
  struct TSlot {
    std::uint32_t Item = 0;
    std::uint32_t Hash = 0;
  };

  std::size_t SlotOf(std::string_view name, std::uint32_t hash) const;
  void Grow(std::size_t size);

  const std::vector<TPackItem>& items_;
  std::vector<TSlot> slots_;
  std::size_t count_ = 0;
};

}  // namespace dlls

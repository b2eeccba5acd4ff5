#include "dlls/common/NameIndex.h"

#include <functional>
#include <limits>
#include <new>

namespace dlls {

std::size_t TNameIndex::SlotOf(std::string_view name) const {
  const std::size_t mask = slots_.size() - 1;
  const std::size_t hash = std::hash<std::string_view>{}(name);
  std::size_t slot = hash & mask;
  while (slots_[slot] != 0 && items_[slots_[slot] - 1].ArchiveName != name) {
    slot = (slot + 1) & mask;
  }
  return slot;
}

std::size_t TNameIndex::Find(std::string_view name) const {
  if (slots_.empty()) return npos;
  const std::uint32_t held = slots_[SlotOf(name)];
  return held == 0 ? npos : held - 1;
}

void TNameIndex::Insert(std::size_t index) {
  if (index >= std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  // At most half full, so that a search meets a free slot soon.
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  slots_[SlotOf(items_[index].ArchiveName)] = static_cast<std::uint32_t>(index + 1);
  ++count_;
}

void TNameIndex::Grow() {
  std::vector<std::uint32_t> old(slots_.empty() ? 64 : slots_.size() * 2, 0);
  old.swap(slots_);
  for (const std::uint32_t held : old) {
    if (held != 0) slots_[SlotOf(items_[held - 1].ArchiveName)] = held;
  }
}

}  // namespace dlls

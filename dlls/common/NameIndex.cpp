#include "dlls/common/NameIndex.h"

#include <functional>
#include <limits>
#include <new>

namespace dlls {
namespace {

std::uint32_t HashOf(std::string_view name) {
  const std::size_t hash = std::hash<std::string_view>{}(name);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

}  // namespace

std::size_t TNameIndex::SlotOf(std::string_view name, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash & mask;
  // A slot whose hash differs is passed without reading its item's name.
  while (slots_[slot].Item != 0 &&
         (slots_[slot].Hash != hash || items_[slots_[slot].Item - 1].ArchiveName != name)) {
    slot = (slot + 1) & mask;
  }
  return slot;
}

std::size_t TNameIndex::Find(std::string_view name) const {
  if (slots_.empty()) return npos;
  const std::uint32_t held = slots_[SlotOf(name, HashOf(name))].Item;
  return held == 0 ? npos : held - 1;
}

void TNameIndex::Insert(std::size_t index) {
  if (index >= std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  // At most half full, so that a search meets a free slot soon.
  if ((count_ + 1) * 2 > slots_.size()) Grow(slots_.empty() ? 64 : slots_.size() * 2);
  const std::string_view name = items_[index].ArchiveName;
  const std::uint32_t hash = HashOf(name);
  slots_[SlotOf(name, hash)] = {static_cast<std::uint32_t>(index + 1), hash};
  ++count_;
}

void TNameIndex::Reserve(std::size_t count) {
  std::size_t size = 64;
  while (size < count * 2) size *= 2;
  if (size > slots_.size()) Grow(size);
}

void TNameIndex::Grow(std::size_t size) {
  std::vector<TSlot> old(size);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  // Names are unique here: each goes to the first free slot from its hash, by the hash alone.
  for (const TSlot& held : old) {
    if (held.Item == 0) continue;
    std::size_t slot = held.Hash & mask;
    while (slots_[slot].Item != 0) slot = (slot + 1) & mask;
    slots_[slot] = held;
  }
}

}  // namespace dlls

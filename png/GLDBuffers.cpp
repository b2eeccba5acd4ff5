/*
 * Allocates work buffers: TryAllocate yields null when memory is short, while AllocateAligned
 * throws instead.
 */
#include "png/GLDBuffers.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace gldpng {

std::unique_ptr<std::uint8_t[]> TryAllocate(std::size_t size) {
  try {
    return std::make_unique_for_overwrite<std::uint8_t[]>(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void TAlignedFree::operator()(std::uint8_t* p) const {
  std::free(p);
}

TAlignedBytes AllocateAligned(std::size_t size) {
  // aligned_alloc wants a multiple of 32, so size rounds up with 0 taken as 1: 33 gives 64, 0
  // gives 32.
  const std::size_t rounded = (std::max<std::size_t>(size, 1) + 31) / 32 * 32;
  TAlignedBytes block(static_cast<std::uint8_t*>(std::aligned_alloc(32, rounded)));
  if (!block) throw std::bad_alloc();
  return block;
}

}  // namespace gldpng

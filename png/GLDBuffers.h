// Work buffers of the inflater and the deflater.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace gldpng {

// A block of 32-byte aligned memory, not cleared.
struct TAlignedFree {
  void operator()(std::uint8_t* p) const;
};
using TAlignedBytes = std::unique_ptr<std::uint8_t, TAlignedFree>;
TAlignedBytes AllocateAligned(std::size_t size);

// Bytes inflated ahead and not taken yet.
class TGLDStaged {
 public:
  void Set(const std::uint8_t* data, std::size_t count) {
    data_ = data;
    count_ = count;
  }
  void Clear() { count_ = 0; }
  bool Empty() const { return count_ == 0; }
  // Copies as many as there are, up to n, to dest, moving dest on and n down.
  void TakeInto(std::uint8_t*& dest, std::size_t& n) {
    const std::size_t take = count_ < n ? count_ : n;
    std::memcpy(dest, data_, take);
    data_ += take;
    count_ -= take;
    dest += take;
    n -= take;
  }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t count_ = 0;
};

// A work buffer, or none when memory is short (the callers turn that into their -1).
std::unique_ptr<std::uint8_t[]> TryAllocate(std::size_t size);

}  // namespace gldpng

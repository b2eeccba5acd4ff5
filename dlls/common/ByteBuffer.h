// Byte buffers allocated without being filled, and a pool that hands them out again: a fresh
// buffer costs a round of page faults (and zeroed pages) each time it is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace dlls {

using TByteBuffer = std::unique_ptr<std::uint8_t[]>;

// Buffers of one size, kept when given back up to a number; safe to use from several threads.
class TBufferPool {
 public:
  TBufferPool(std::size_t bufferSize, std::size_t keep) : bufferSize_(bufferSize), keep_(keep) {}
  TBufferPool(const TBufferPool&) = delete;
  TBufferPool& operator=(const TBufferPool&) = delete;

  std::size_t BufferSize() const { return bufferSize_; }

  TByteBuffer Take() {
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        TByteBuffer buffer = std::move(free_.back());
        free_.pop_back();
        return buffer;
      }
    }
    return std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize_);
  }

  void Give(TByteBuffer buffer) {
    if (!buffer) return;
    std::lock_guard lock(mutex_);
    if (free_.size() < keep_) free_.push_back(std::move(buffer));
  }

 private:
  const std::size_t bufferSize_;
  const std::size_t keep_;
  std::mutex mutex_;
  std::vector<TByteBuffer> free_;
};

}  // namespace dlls

// The image data of a PNG held in memory, taken in the very fills the reader's own stream
// reads take it in: up to TGLDInflater::kInputSize bytes of an IDAT chunk at a time, going on
// only into a directly following IDAT chunk. A second thread reads the data through this
// while the reader's stream stays with the caller's thread.
#pragma once

#include <cstdint>

namespace gldpng {

struct TGLDIdatCursor {
  const std::uint8_t* Data = nullptr;  // the unread data, right after what the stream read
  std::int64_t Size = 0;
  std::int64_t ChunkRemaining = 0;  // of the IDAT chunk being read
  bool End = false;

  // The next fill of image data; -1 where the stream's read fails (no following IDAT, a
  // zero-length one, or the data cut short).
  int Next(const std::uint8_t*& data, unsigned& size);
  // Whether every IDAT chunk from here on lies wholly within the data. A chunk cut short
  // is read partly by the stream (ending the data then), which only the stream reproduces.
  bool Intact() const;

 private:
  std::uint32_t DWord();
};

}  // namespace gldpng

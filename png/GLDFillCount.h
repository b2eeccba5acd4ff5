// How far one thread's reading of PNG image data gets: zlib fed the input fills one at a
// time, as TGLDInflater does. The free-running inflate works this out afterwards.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "png/GLDIdatCursor.h"

namespace gldpng {

// A zlib result that fails the read (running out of room or input does not).
bool InflateFailed(int result);

// An inflating zlib stream whose whole state can be copied.
class TGLDZStream {
 public:
  TGLDZStream() = default;
  ~TGLDZStream() { End(); }
  TGLDZStream(const TGLDZStream&) = delete;
  TGLDZStream& operator=(const TGLDZStream&) = delete;

  bool Init();
  // Leaves the data's checksum unworked out and unchecked (the trailer is still read).
  bool SkipCheck();
  // This stream becomes a copy of other (false without memory).
  bool CopyFrom(TGLDZStream& other);
  void End();
  void SetInput(const std::uint8_t* data, unsigned size);
  unsigned InputLeft() const { return zs_.avail_in; }
  // One zlib call into out; produced counts the bytes it wrote.
  int Inflate(std::uint8_t* out, std::size_t capacity, std::size_t& produced);

 private:
  z_stream zs_{};
  bool live_ = false;
};

// What follows the first target bytes of inflated data, up to the end of the stream if it
// ends within the last fill: their checksum and length, and the stream's own checksum.
struct TGLDStreamTail {
  bool Ended = false;
  std::uint32_t Trailer = 0;
  uLong Adler = 1;
  std::uint64_t Length = 0;
};

// Feeds zlib the cursor's fills one at a time, each with room for all it can give, as the
// reader on one thread does, until produced reaches target; the number of fills that took,
// or none when the data ends or fails first. Strict (with a tail to fill in), a failure
// anywhere within the last fill counts too: one thread may have met it inflating ahead.
std::optional<std::uint64_t> CountFills(TGLDZStream& zlib, TGLDIdatCursor cursor,
                                        std::uint64_t produced, std::uint64_t target,
                                        TGLDStreamTail* strictTail);

}  // namespace gldpng

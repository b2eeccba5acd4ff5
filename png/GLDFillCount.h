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

  // Leaves the data's checksum unworked out and unchecked (the trailer is still read), as
  // TGLDInflater does.
  bool Init();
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

// Feeds zlib the cursor's fills one at a time, each with room for all it can give, as the
// reader on one thread does, until produced reaches target; the number of fills that took,
// or none when the data ends or fails first. Strict, a failure anywhere within the last fill
// counts too: one thread may have met it inflating ahead.
std::optional<std::uint64_t> CountFills(TGLDZStream& zlib, TGLDIdatCursor cursor,
                                        std::uint64_t produced, std::uint64_t target, bool strict);

}  // namespace gldpng

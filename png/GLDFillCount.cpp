/*
 * Works out how far zlib gets when fed PNG image data one input fill at a time. CountFills walks
 * its own copy of the cursor and hands each fill to a TGLDZStream. It inflates into a scratch
 * sink, counting output until it reaches the target. TGLDZStream wraps one z_stream, and live_
 * guards inflateEnd so End may run more than once.
 */
#include "png/GLDFillCount.h"

#include "png/GLDZLIB.h"

namespace gldpng {

namespace {

// Where CountFills lets zlib write what it only counts.
constexpr std::size_t kSinkSize = 65536;

}  // namespace

// Z_BUF_ERROR only means no progress for want of room or input; Z_NEED_DICT is positive yet still
// stops the read.
bool InflateFailed(int result) {
  return (result < 0 && result != Z_BUF_ERROR) || result == Z_NEED_DICT;
}

bool TGLDZStream::Init() {
  End();
  zs_ = z_stream{};
  live_ = inflateInit(&zs_) == Z_OK;
  // With validation off the checksum is skipped; a stream that refuses that is ended, so Init
  // returns false.
  if (live_ && inflateValidate(&zs_, 0) != Z_OK) End();
  return live_;
}

bool TGLDZStream::CopyFrom(TGLDZStream& other) {
  End();
  live_ = inflateCopy(&zs_, &other.zs_) == Z_OK;
  return live_;
}

void TGLDZStream::End() {
  if (live_) inflateEnd(&zs_);
  live_ = false;
}

void TGLDZStream::SetInput(const std::uint8_t* data, unsigned size) {
  zs_.next_in = const_cast<Bytef*>(data);  // zlib never writes through next_in
  zs_.avail_in = size;
}

int TGLDZStream::Inflate(std::uint8_t* out, std::size_t capacity, std::size_t& produced) {
  zs_.next_out = out;
  zs_.avail_out = static_cast<uInt>(capacity);
  const int result = inflate(&zs_, Z_NO_FLUSH);
  produced = capacity - zs_.avail_out;
  return result;
}

std::optional<std::uint64_t> CountFills(TGLDZStream& zlib, TGLDIdatCursor cursor,
                                        std::uint64_t produced, std::uint64_t target, bool strict) {
  if (produced >= target) return 0;
  const TAlignedBytes sink = AllocateAligned(kSinkSize);
  std::uint64_t fills = 0;
  for (;;) {
    const std::uint8_t* data = nullptr;
    unsigned size = 0;
    if (cursor.Next(data, size) != 0) return std::nullopt;
    ++fills;
    zlib.SetInput(data, size);
    bool full = false;
    do {
      std::size_t got = 0;
      const int result = zlib.Inflate(sink.get(), kSinkSize, got);
      produced += got;
      const bool reached = produced >= target;
      // A failure still counts the fills when the target was already met and strict is off;
      // strict, it yields none.
      if (InflateFailed(result)) return reached && !strict ? std::optional(fills) : std::nullopt;
      if (result == Z_STREAM_END) return reached ? std::optional(fills) : std::nullopt;
      if (reached && !strict) return fills;
      // A full sink may leave output pending in zlib with no input left, so the loop calls again.
      full = got == kSinkSize;
    } while (zlib.InputLeft() > 0 || full);
    if (produced >= target) return fills;
  }
}

}  // namespace gldpng

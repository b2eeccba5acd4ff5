#include "png/GLDFillCount.h"

#include <algorithm>

#include "png/GLDZLIB.h"

namespace gldpng {

namespace {

// Where CountFills lets zlib write what it only counts.
constexpr std::size_t kSinkSize = 65536;

}  // namespace

bool InflateFailed(int result) {
  return (result < 0 && result != Z_BUF_ERROR) || result == Z_NEED_DICT;
}

bool TGLDZStream::Init() {
  End();
  zs_ = z_stream{};
  live_ = inflateInit(&zs_) == Z_OK;
  return live_;
}

bool TGLDZStream::SkipCheck() {
  return live_ && inflateValidate(&zs_, 0) == Z_OK;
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
                                        std::uint64_t produced, std::uint64_t target,
                                        TGLDStreamTail* strictTail) {
  if (produced >= target) return 0;
  const bool strict = strictTail != nullptr;
  const TAlignedBytes sink = AllocateAligned(kSinkSize);
  std::uint64_t fills = 0;
  std::uint32_t lastFour = 0;  // the last bytes zlib took: at the end, the stream's checksum
  const auto took = [&lastFour](const std::uint8_t* data, std::size_t n) {
    for (std::size_t i = n - std::min<std::size_t>(n, 4); i < n; ++i) {
      lastFour = (lastFour << 8) | data[i];
    }
  };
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
      if (strict && produced + got > target) {
        const auto skip = static_cast<std::size_t>(produced < target ? target - produced : 0);
        strictTail->Adler =
            adler32(strictTail->Adler, sink.get() + skip, static_cast<uInt>(got - skip));
        strictTail->Length += got - skip;
      }
      produced += got;
      const bool reached = produced >= target;
      if (InflateFailed(result)) return reached && !strict ? std::optional(fills) : std::nullopt;
      if (result == Z_STREAM_END) {
        if (strict) {
          took(data, size - zlib.InputLeft());
          strictTail->Ended = true;
          strictTail->Trailer = lastFour;
        }
        return reached ? std::optional(fills) : std::nullopt;
      }
      if (reached && !strict) return fills;
      full = got == kSinkSize;
    } while (zlib.InputLeft() > 0 || full);
    took(data, size);
    if (produced >= target) return fills;
  }
}

}  // namespace gldpng

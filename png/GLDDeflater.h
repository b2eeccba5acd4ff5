// The deflater of the PNG writer: filters rows (adaptively when asked) and hands each full
// output buffer to its owner.
#pragma once

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "png/GLDBuffers.h"
#include "png/GLDFilter.h"

namespace gldpng {

class TGLDDeflater {
 public:
  static constexpr int kDefaultBufferSize = 32768;
  static constexpr int kMaxBufferSize = 262143;
  // Rows from this length on (filter byte included) may be taken as uniform in adaptive mode.
  static constexpr std::size_t kUniformRowLength = 64;
  // Receives one full (or the last) output buffer; non-zero fails the write.
  using TFlush = std::function<int(const std::uint8_t* data, std::size_t size)>;

  TGLDDeflater() = default;
  ~TGLDDeflater() { End(); }
  TGLDDeflater(const TGLDDeflater&) = delete;
  TGLDDeflater& operator=(const TGLDDeflater&) = delete;

  // Sizes of 0 or less or above kMaxBufferSize mean kDefaultBufferSize; -1 on failure.
  // Z_FILTERED suits filtered rows better: their small values are worth less as matches.
  // Given the bytes to come, a smaller image takes a window no larger than itself, which
  // zlib sets up faster and which changes nothing but the stream's header.
  int Start(int level, int bufferSize, TFlush flush, int strategy = Z_DEFAULT_STRATEGY,
            std::uint64_t dataSize = UINT64_MAX);
  // The window bits that cover dataSize bytes: 9 to 15.
  static int WindowBitsFor(std::uint64_t dataSize);
  int BufferSize() const { return bufferSize_; }
  // Row geometry for WriteRow: bytes with the filter byte, bits per pixel, filter mode
  // (0 adaptive, 1 None, 2 Sub, 3 Up, 4 Average, 5 Paeth, above 5 None), source depth.
  int SetRowFormat(std::size_t maxRowLength, int bitsPerPixel, int filterMode, int workingDepth);
  // The next row begins a pass: its previous row is all zeros.
  void StartPass() { firstRow_ = true; }
  // Filters raw[1..rowLength-1] against prev and compresses it; raw[0] is scratch.
  int WriteRow(std::uint8_t* raw, const std::uint8_t* prev, std::size_t rowLength);
  // The filter WriteRow chose last.
  TGLDFilter LastFilter() const { return lastFilter_; }
  int Write(const std::uint8_t* data, std::size_t n);
  int Finish();
  void End();

 private:
  int Drain(int flush);
  TGLDFilter ChooseFilter(const std::uint8_t* raw, const std::uint8_t* prev, std::size_t rowLength);
  // Whether filter gives the same bytes as an earlier candidate for this row.
  bool Redundant(TGLDFilter filter, std::size_t n, int bpp) const;

  z_stream zs_{};
  bool started_ = false;
  int bufferSize_ = kDefaultBufferSize;
  std::unique_ptr<std::uint8_t[]> output_;
  TFlush flush_;
  int bitsPerPixel_ = 8;
  int filterMode_ = 1;
  int workingDepth_ = 8;
  TAlignedBytes chosen_;
  TAlignedBytes trial_;
  TGLDFilter lastFilter_ = ftNone;
  bool firstRow_ = false;
  std::array<std::uint32_t, 256> counts_{};
};

}  // namespace gldpng

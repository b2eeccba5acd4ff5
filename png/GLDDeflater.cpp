#include "png/GLDDeflater.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "png/GLDRowScore.h"

namespace gldpng {

// --- TGLDDeflater ---

int TGLDDeflater::WindowBitsFor(std::uint64_t dataSize) {
  int bits = 9;  // zlib's smallest window for deflating
  while (bits < 15 && (std::uint64_t{1} << bits) < dataSize) ++bits;
  return bits;
}

int TGLDDeflater::Start(int level, int bufferSize, TFlush flush, int strategy,
                        std::uint64_t dataSize) {
  End();
  bufferSize_ = (bufferSize <= 0 || bufferSize > kMaxBufferSize) ? kDefaultBufferSize : bufferSize;
  if (level < 0 || level > 9) level = Z_DEFAULT_COMPRESSION;
  output_ = TryAllocate(static_cast<std::size_t>(bufferSize_));
  if (!output_) return -1;
  zs_ = z_stream{};
  if (deflateInit2(&zs_, level, Z_DEFLATED, WindowBitsFor(dataSize), 8, strategy) != Z_OK)
    return -1;
  started_ = true;
  flush_ = std::move(flush);
  zs_.next_out = output_.get();
  zs_.avail_out = static_cast<uInt>(bufferSize_);
  return 0;
}

int TGLDDeflater::SetRowFormat(std::size_t maxRowLength, int bitsPerPixel, int filterMode,
                               int workingDepth) {
  bitsPerPixel_ = bitsPerPixel;
  filterMode_ = filterMode;
  workingDepth_ = workingDepth;
  chosen_ = AllocateAligned(maxRowLength);
  trial_ = AllocateAligned(maxRowLength);
  return 0;
}

int TGLDDeflater::Drain(int flush) {
  for (;;) {
    const int result = deflate(&zs_, flush);
    if (result < 0 && result != Z_BUF_ERROR) return result;
    if (zs_.avail_out == 0) {
      if (const int r = flush_(output_.get(), static_cast<std::size_t>(bufferSize_)); r != 0)
        return r;
      zs_.next_out = output_.get();
      zs_.avail_out = static_cast<uInt>(bufferSize_);
      continue;
    }
    if (flush == Z_FINISH ? result == Z_STREAM_END : zs_.avail_in == 0) return 0;
    if (result == Z_BUF_ERROR) return result;
  }
}

int TGLDDeflater::Write(const std::uint8_t* data, std::size_t n) {
  if (!started_) return -1;
  zs_.next_in = const_cast<Bytef*>(data);  // zlib never writes through next_in
  zs_.avail_in = static_cast<uInt>(n);
  return Drain(Z_NO_FLUSH);
}

TGLDFilter TGLDDeflater::ChooseFilter(const std::uint8_t* raw, const std::uint8_t* prev,
                                      std::size_t rowLength) {
  const int bpp = (bitsPerPixel_ + 7) / 8;
  if (filterMode_ >= 2 && filterMode_ <= 5) {
    const auto filter = static_cast<TGLDFilter>(filterMode_ - 1);
    FilterRow(filter, raw, prev, chosen_.get(), rowLength, bpp);
    return filter;
  }
  FilterRow(ftNone, raw, prev, chosen_.get(), rowLength, bpp);
  if (filterMode_ != 0 || workingDepth_ == 4 || rowLength < 2) return ftNone;
  // A highly uniform candidate compresses well whatever the others would do, so it goes at
  // once (None first). In a short row few byte values say nothing, so there only a row of
  // one value goes as it is.
  const bool judgeUniform = rowLength >= kUniformRowLength;
  const std::uint8_t* data = raw + 1;
  const std::size_t n = rowLength - 1;
  if (judgeUniform ? UniformRow(chosen_.get(), rowLength, counts_)
                   : std::all_of(data, data + n, [&](std::uint8_t b) { return b == data[0]; })) {
    return ftNone;
  }
  // Otherwise the candidate whose bytes, taken as signed, sum nearest zero (libpng's measure,
  // the earlier one on a tie): scoring the rows' byte counts instead missed libpng's size by
  // up to a third on narrow images.
  std::uint64_t best = AbsoluteSum(data, n, UINT64_MAX);
  TGLDFilter chosen = ftNone;
  if (!judgeUniform) {
    // A short row is cheaper summed byte by byte than written out four times.
    for (const TGLDFilter filter : {ftSub, ftUp, ftAverage, ftPaeth}) {
      if (Redundant(filter, n, bpp)) continue;
      const std::uint64_t sum = FilteredSum(filter, data, prev + 1, n, bpp, best);
      if (sum < best) {
        chosen = filter;
        best = sum;
      }
    }
    if (chosen != ftNone) FilterRow(chosen, raw, prev, chosen_.get(), rowLength, bpp);
    return chosen;
  }
  for (const TGLDFilter filter : {ftSub, ftUp, ftAverage, ftPaeth}) {
    if (Redundant(filter, n, bpp)) continue;
    FilterRow(filter, raw, prev, trial_.get(), rowLength, bpp);
    const bool uniform = UniformRow(trial_.get(), rowLength, counts_);
    const std::uint64_t sum = uniform ? 0 : AbsoluteSum(trial_.get() + 1, n, best);
    if (uniform || sum < best) {
      std::swap(chosen_, trial_);
      chosen = filter;
      best = sum;
      if (uniform) break;
    }
  }
  return chosen;
}

bool TGLDDeflater::Redundant(TGLDFilter filter, std::size_t n, int bpp) const {
  // Below a row of zeros Up is None and Paeth is Sub; in a row of one pixel Sub is None and
  // Paeth is Up. A copy of an earlier candidate can never win.
  if (firstRow_ && (filter == ftUp || filter == ftPaeth)) return true;
  return n <= static_cast<std::size_t>(bpp) && (filter == ftSub || filter == ftPaeth);
}

int TGLDDeflater::WriteRow(std::uint8_t* raw, const std::uint8_t* prev, std::size_t rowLength) {
  if (filterMode_ == 1 || filterMode_ > 5) {
    // Filter None needs no candidate: the row goes out as it is.
    lastFilter_ = ftNone;
    raw[0] = ftNone;
    return Write(raw, rowLength);
  }
  lastFilter_ = ChooseFilter(raw, prev, rowLength);
  firstRow_ = false;
  return Write(chosen_.get(), rowLength);
}

int TGLDDeflater::Finish() {
  if (!started_) return -1;
  zs_.next_in = nullptr;
  zs_.avail_in = 0;
  if (const int result = Drain(Z_FINISH); result != 0) return result;
  const auto used = static_cast<std::size_t>(bufferSize_) - zs_.avail_out;
  if (used > 0) {
    if (const int r = flush_(output_.get(), used); r != 0) return r;
    zs_.next_out = output_.get();
    zs_.avail_out = static_cast<uInt>(bufferSize_);
  }
  End();
  return 0;
}

void TGLDDeflater::End() {
  if (started_) deflateEnd(&zs_);
  started_ = false;
  output_.reset();
}

}  // namespace gldpng

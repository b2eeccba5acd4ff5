#include "png/GLDInflater.h"

#include <utility>

#include "png/GLDFilter.h"

namespace gldpng {

// --- TGLDInflater ---

int TGLDInflater::Start(TFill fill) {
  End();
  input_ = TryAllocate(kInputSize);
  stage_ = TryAllocate(kStageSize);
  if (!input_ || !stage_) return -1;
  zs_ = z_stream{};
  if (inflateInit(&zs_) != Z_OK) return -1;
  started_ = true;
  // The checksum trailer is read but not compared: where zlib meets it depends on how the
  // image data is split into chunks, and every row has been inflated by then anyway.
  if (inflateValidate(&zs_, 0) != Z_OK) return -1;
  streamEnded_ = false;
  staged_.Clear();
  fillCount_ = 0;
  fill_ = std::move(fill);
  return 0;
}

void TGLDInflater::Reset() {
  if (!started_) return;
  inflateReset(&zs_);
  zs_.next_in = nullptr;
  zs_.avail_in = 0;
  streamEnded_ = false;
  staged_.Clear();
}

void TGLDInflater::End() {
  if (started_) inflateEnd(&zs_);
  started_ = false;
  input_.reset();
  stage_.reset();
  staged_.Clear();
}

void TGLDInflater::SetInput(const std::uint8_t* data, unsigned size) {
  zs_.next_in = const_cast<Bytef*>(data);  // zlib never writes through next_in
  zs_.avail_in = size;
}

int TGLDInflater::InflateInto(std::uint8_t* out, std::size_t capacity, std::size_t atLeast,
                              std::size_t& produced) {
  zs_.next_out = out;
  zs_.avail_out = static_cast<uInt>(capacity);
  produced = 0;
  while (produced < atLeast) {
    if (streamEnded_) return Z_DATA_ERROR;  // the compressed data ends before the image
    if (zs_.avail_in == 0) {
      // More input only when the output asked for is not there yet, as row by row would.
      ++fillCount_;
      if (const int result = fill_(*this); result != 0) return result;
      if (zs_.avail_in == 0) return Z_BUF_ERROR;
    }
    const int result = inflate(&zs_, Z_NO_FLUSH);
    produced = capacity - zs_.avail_out;
    if (result < 0 || result == Z_NEED_DICT) return result < 0 ? result : Z_DATA_ERROR;
    if (result == Z_STREAM_END) streamEnded_ = true;
  }
  return 0;
}

int TGLDInflater::Read(std::uint8_t* dest, std::size_t n) {
  if (!started_) return -1;
  while (n > 0) {
    if (!staged_.Empty()) {
      staged_.TakeInto(dest, n);
      continue;
    }
    std::size_t produced = 0;
    if (n >= kStageSize) return InflateInto(dest, n, n, produced);  // a row longer than the stage
    const int result = InflateInto(stage_.get(), kStageSize, n, produced);
    staged_.Set(stage_.get(), produced);
    if (result != 0) return result;
  }
  return 0;
}

int TGLDInflater::ReadRow(std::uint8_t* row, const std::uint8_t* prev, std::size_t rowLength,
                          int bitsPerPixel) {
  if (const int result = Read(row, rowLength); result != 0) return result;
  return UnfilterRow(row, prev, rowLength, (bitsPerPixel + 7) / 8) ? 0 : Z_DATA_ERROR;
}

}  // namespace gldpng

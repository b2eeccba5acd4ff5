// The inflater of the PNG reader: delivers unfiltered rows.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "png/GLDBuffers.h"

namespace gldpng {

// Inflates ahead into a staging buffer, so that zlib works on long stretches instead of one
// short row at a time; rows are taken from the staging buffer.
class TGLDInflater {
 public:
  static constexpr unsigned kInputSize = 32768;
  static constexpr std::size_t kStageSize = 262144;
  // Gives the inflater more input (SetInput, or copy into InputBuffer()); non-zero fails the read.
  using TFill = std::function<int(TGLDInflater&)>;

  TGLDInflater() = default;
  ~TGLDInflater() { End(); }
  TGLDInflater(const TGLDInflater&) = delete;
  TGLDInflater& operator=(const TGLDInflater&) = delete;

  // 0, or -1 when zlib or the buffer cannot be set up.
  int Start(TFill fill);
  void Reset();
  void End();

  std::uint8_t* InputBuffer() { return input_.get(); }
  void SetInput(const std::uint8_t* data, unsigned size);

  // Inflates exactly n bytes into dest; 0 on success, else the fill's or zlib's code (or
  // Z_DATA_ERROR when the compressed stream ends too soon).
  int Read(std::uint8_t* dest, std::size_t n);
  // Reads rowLength bytes (filter byte first) into row and unfilters them against prev.
  int ReadRow(std::uint8_t* row, const std::uint8_t* prev, std::size_t rowLength, int bitsPerPixel);

  // Inflates into out until at least atLeast of its capacity bytes are there; returns the
  // count produced through produced. Read stages through this; so does the inflating thread.
  int InflateInto(std::uint8_t* out, std::size_t capacity, std::size_t atLeast,
                  std::size_t& produced);
  // How many times the fill was called since Start.
  std::uint64_t FillCount() const { return fillCount_; }

 private:
  z_stream zs_{};
  bool started_ = false;
  bool streamEnded_ = false;
  std::unique_ptr<std::uint8_t[]> input_;
  std::unique_ptr<std::uint8_t[]> stage_;
  TGLDStaged staged_;
  std::uint64_t fillCount_ = 0;
  TFill fill_;
};

}  // namespace gldpng

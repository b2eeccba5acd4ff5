// zlib glue for the PNG row model: an inflater that delivers unfiltered rows and a deflater
// that filters rows (adaptively when asked) and hands each full output buffer to its owner.
#pragma once

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

namespace gldpng {

enum TGLDFilter : std::uint8_t { ftNone = 0, ftSub = 1, ftUp = 2, ftAverage = 3, ftPaeth = 4 };

// Undoes the filter named by row[0] on row[1..length-1]; prev holds the previous row in the
// same layout (all zeros for the first row of a pass). False for an unknown filter byte.
bool UnfilterRow(std::uint8_t* row, const std::uint8_t* prev, std::size_t length,
                 int bytesPerPixel);
// Writes filter type and raw[1..length-1] filtered with it into out (out[0] = type).
void FilterRow(TGLDFilter type, const std::uint8_t* raw, const std::uint8_t* prev,
               std::uint8_t* out, std::size_t length, int bytesPerPixel);
// The sum of the n bytes taken as signed, without their signs: the smaller, the better a
// filtered row tends to compress. Stops early once the sum reaches limit.
std::uint64_t AbsoluteSum(const std::uint8_t* data, std::size_t n, std::uint64_t limit);
// AbsoluteSum of the n bytes x filtered with type against the previous row's b, without
// writing them; bytes before x and b count as 0.
std::uint64_t FilteredSum(TGLDFilter type, const std::uint8_t* x, const std::uint8_t* b,
                          std::size_t n, int bytesPerPixel, std::uint64_t limit);
// Whether a filtered candidate row (filter byte included) is highly uniform: 8 or fewer
// distinct byte values, or one value in 90 % of its bytes or more.
bool UniformRow(const std::uint8_t* row, std::size_t length,
                std::array<std::uint32_t, 256>& counts);

// A block of 32-byte aligned memory, not cleared.
struct TAlignedFree {
  void operator()(std::uint8_t* p) const;
};
using TAlignedBytes = std::unique_ptr<std::uint8_t, TAlignedFree>;
TAlignedBytes AllocateAligned(std::size_t size);

// Bytes inflated ahead and not taken yet.
class TGLDStaged {
 public:
  void Set(const std::uint8_t* data, std::size_t count) {
    data_ = data;
    count_ = count;
  }
  void Clear() { count_ = 0; }
  bool Empty() const { return count_ == 0; }
  // Copies as many as there are, up to n, to dest, moving dest on and n down.
  void TakeInto(std::uint8_t*& dest, std::size_t& n) {
    const std::size_t take = count_ < n ? count_ : n;
    std::memcpy(dest, data_, take);
    data_ += take;
    count_ -= take;
    dest += take;
    n -= take;
  }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t count_ = 0;
};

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

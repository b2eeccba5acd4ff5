#include "png/GLDZLIB.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gldpng {
namespace {

// Left if its distance is smallest or tied, else up unless upper-left is strictly nearer;
// written with selects, not branches, because noisy images defeat branch prediction.
inline int PaethPredictor(int a, int b, int c) {
  const int p = b - c;
  const int q = a - c;
  const int pa = std::abs(p);
  const int pb = std::abs(q);
  const int pc = std::abs(p + q);
  int predictor = pb < pa ? b : a;
  const int nearest = pb < pa ? pb : pa;
  predictor = pc < nearest ? c : predictor;
  return predictor;
}

#if defined(__SSE2__)
// Sub, Average and Paeth chain each pixel to the one before, so they go one pixel (all its
// channels at once) at a time. Each pixel is read as a whole 32-bit word (for 3-byte pixels
// the fourth byte is the next pixel's first, and nothing is added to it): assembling 3 bytes
// in memory and reading them back as a word stalls on every pixel.
inline __m128i Load4(const std::uint8_t* p) {
  std::int32_t v = 0;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

// Only the pixel's own bytes are written: a word store would overlap the next pixel's load.
template <std::size_t kBpp>
inline void StorePixel(std::uint8_t* p, __m128i v) {
  const std::int32_t out = _mm_cvtsi128_si32(v);
  std::memcpy(p, &out, kBpp);
}

// Runs filter (Predict the addend from the pixel above, then Done with the pixel's value)
// over the n bytes of x; the last pixel, whose word could pass the row's end, goes through a
// copy.
template <std::size_t kBpp, class Filter>
void UnfilterPixels(std::uint8_t* x, const std::uint8_t* b, std::size_t n, Filter filter) {
  const __m128i keep = _mm_cvtsi32_si128(kBpp == 3 ? 0x00FFFFFF : -1);
  const auto step = [&](std::uint8_t* px, const std::uint8_t* pb) {
    const __m128i addend = _mm_and_si128(filter.Predict(Load4(pb)), keep);
    const __m128i value = _mm_add_epi8(Load4(px), addend);
    StorePixel<kBpp>(px, value);
    filter.Done(value);
  };
  std::size_t i = 0;
  for (; i + 4 <= n; i += kBpp) step(x + i, b + i);
  if (i + kBpp <= n) {
    std::uint8_t lastX[4] = {}, lastB[4] = {};
    std::memcpy(lastX, x + i, kBpp);
    std::memcpy(lastB, b + i, kBpp);
    step(lastX, lastB);
    std::memcpy(x + i, lastX, kBpp);
  }
}

struct TSubSse2 {
  __m128i left = _mm_setzero_si128();
  __m128i Predict(__m128i) const { return left; }
  void Done(__m128i value) { left = value; }
};

struct TAverageSse2 {
  __m128i left = _mm_setzero_si128();
  __m128i Predict(__m128i up) const {
    // avg_epu8 rounds up; taking off the low bit of left ^ up makes it the floor wanted.
    const __m128i one = _mm_set1_epi8(1);
    return _mm_sub_epi8(_mm_avg_epu8(left, up), _mm_and_si128(_mm_xor_si128(left, up), one));
  }
  void Done(__m128i value) { left = value; }
};

// The Paeth choice for every channel at once, in 16-bit lanes.
struct TPaethSse2 {
  __m128i left = _mm_setzero_si128();
  __m128i upLeft = _mm_setzero_si128();
  __m128i up16 = _mm_setzero_si128();
  __m128i Predict(__m128i up) {
    const __m128i zero = _mm_setzero_si128();
    up16 = _mm_unpacklo_epi8(up, zero);
    const __m128i p = _mm_sub_epi16(up16, upLeft);
    const __m128i q = _mm_sub_epi16(left, upLeft);
    const auto absolute = [](__m128i v) {
      return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
    };
    const __m128i pa = absolute(p);
    const __m128i pb = absolute(q);
    const __m128i pc = absolute(_mm_add_epi16(p, q));
    const __m128i takeUp = _mm_cmplt_epi16(pb, pa);
    __m128i predictor = _mm_or_si128(_mm_and_si128(takeUp, up16), _mm_andnot_si128(takeUp, left));
    const __m128i nearest = _mm_min_epi16(pa, pb);
    const __m128i takeUpLeft = _mm_cmplt_epi16(pc, nearest);
    predictor =
        _mm_or_si128(_mm_and_si128(takeUpLeft, upLeft), _mm_andnot_si128(takeUpLeft, predictor));
    return _mm_packus_epi16(predictor, zero);
  }
  void Done(__m128i value) {
    left = _mm_unpacklo_epi8(value, _mm_setzero_si128());
    upLeft = up16;
  }
};

// Up has no chain between pixels and goes 16 bytes at a time.
void UnfilterUpSse2(std::uint8_t* x, const std::uint8_t* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i sum =
        _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x + i), sum);
  }
  for (; i < n; ++i) x[i] = static_cast<std::uint8_t>(x[i] + b[i]);
}
#endif

inline std::uint8_t Byte(int v) {
  return static_cast<std::uint8_t>(v);
}

// One-byte pixels with the left and upper-left bytes carried in registers: read back from
// the row, each byte would wait for the store of the one before.
template <class Predictor>
void UnfilterBytes(std::uint8_t* x, const std::uint8_t* b, std::size_t n, Predictor predict) {
  int left = 0, upLeft = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int up = b[i];
    left = Byte(x[i] + predict(left, up, upLeft));
    x[i] = static_cast<std::uint8_t>(left);
    upLeft = up;
  }
}

// A work buffer, or none when memory is short (the callers turn that into their -1).
std::unique_ptr<std::uint8_t[]> TryAllocate(std::size_t size) {
  try {
    return std::make_unique_for_overwrite<std::uint8_t[]>(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

bool UnfilterRow(std::uint8_t* row, const std::uint8_t* prev, std::size_t length,
                 int bytesPerPixel) {
  if (length < 1) return false;
  std::uint8_t* x = row + 1;
  const std::uint8_t* b = prev + 1;
  const std::size_t n = length - 1;
  const auto bpp = static_cast<std::size_t>(bytesPerPixel);
  switch (row[0]) {
    case ftNone:
      return true;
    case ftSub:
#if defined(__SSE2__)
      if (bpp == 3 && n % 3 == 0) {
        UnfilterPixels<3>(x, b, n, TSubSse2{});
        return true;
      }
      if (bpp == 4 && n % 4 == 0) {
        UnfilterPixels<4>(x, b, n, TSubSse2{});
        return true;
      }
#endif
      if (bpp == 1) {
        UnfilterBytes(x, b, n, [](int left, int, int) { return left; });
        return true;
      }
      for (std::size_t i = bpp; i < n; ++i) x[i] = Byte(x[i] + x[i - bpp]);
      return true;
    case ftUp:
#if defined(__SSE2__)
      UnfilterUpSse2(x, b, n);
      return true;
#else
      for (std::size_t i = 0; i < n; ++i) x[i] = Byte(x[i] + b[i]);
      return true;
#endif
    case ftAverage:
#if defined(__SSE2__)
      if (bpp == 3 && n % 3 == 0) {
        UnfilterPixels<3>(x, b, n, TAverageSse2{});
        return true;
      }
      if (bpp == 4 && n % 4 == 0) {
        UnfilterPixels<4>(x, b, n, TAverageSse2{});
        return true;
      }
#endif
      if (bpp == 1) {
        UnfilterBytes(x, b, n, [](int left, int up, int) { return (left + up) >> 1; });
        return true;
      }
      for (std::size_t i = 0; i < std::min(bpp, n); ++i) x[i] = Byte(x[i] + (b[i] >> 1));
      for (std::size_t i = bpp; i < n; ++i) x[i] = Byte(x[i] + ((x[i - bpp] + b[i]) >> 1));
      return true;
    case ftPaeth:
#if defined(__SSE2__)
      if (bpp == 3 && n % 3 == 0) {
        UnfilterPixels<3>(x, b, n, TPaethSse2{});
        return true;
      }
      if (bpp == 4 && n % 4 == 0) {
        UnfilterPixels<4>(x, b, n, TPaethSse2{});
        return true;
      }
#endif
      if (bpp == 1) {
        UnfilterBytes(x, b, n, PaethPredictor);
        return true;
      }
      for (std::size_t i = 0; i < std::min(bpp, n); ++i) x[i] = Byte(x[i] + b[i]);
      for (std::size_t i = bpp; i < n; ++i)
        x[i] = Byte(x[i] + PaethPredictor(x[i - bpp], b[i], b[i - bpp]));
      return true;
    default:
      return false;
  }
}

void FilterRow(TGLDFilter type, const std::uint8_t* raw, const std::uint8_t* prev,
               std::uint8_t* out, std::size_t length, int bytesPerPixel) {
  out[0] = type;
  if (length < 1) return;
  const std::uint8_t* x = raw + 1;
  const std::uint8_t* b = prev + 1;
  std::uint8_t* o = out + 1;
  const std::size_t n = length - 1;
  const std::size_t bpp = std::min(static_cast<std::size_t>(bytesPerPixel), n);
  switch (type) {
    case ftNone:
      std::memcpy(o, x, n);
      break;
    case ftSub:
      std::memcpy(o, x, bpp);
      for (std::size_t i = bpp; i < n; ++i) o[i] = Byte(x[i] - x[i - bpp]);
      break;
    case ftUp:
      for (std::size_t i = 0; i < n; ++i) o[i] = Byte(x[i] - b[i]);
      break;
    case ftAverage:
      for (std::size_t i = 0; i < bpp; ++i) o[i] = Byte(x[i] - (b[i] >> 1));
      for (std::size_t i = bpp; i < n; ++i) o[i] = Byte(x[i] - ((x[i - bpp] + b[i]) >> 1));
      break;
    case ftPaeth:
      for (std::size_t i = 0; i < bpp; ++i) o[i] = Byte(x[i] - b[i]);
      for (std::size_t i = bpp; i < n; ++i)
        o[i] = Byte(x[i] - PaethPredictor(x[i - bpp], b[i], b[i - bpp]));
      break;
  }
}

bool UniformRow(const std::uint8_t* row, std::size_t length,
                std::array<std::uint32_t, 256>& counts) {
  if (length == 0) return true;
  counts.fill(0);
  for (std::size_t i = 0; i < length; ++i) ++counts[row[i]];
  std::size_t distinct = 0;
  std::uint32_t most = 0;
  for (const std::uint32_t c : counts) {
    distinct += c != 0;
    most = std::max(most, c);
  }
  return distinct <= 8 || std::uint64_t{most} * 100 / length >= 90;
}

std::uint64_t FilteredSum(TGLDFilter type, const std::uint8_t* x, const std::uint8_t* b,
                          std::size_t n, int bytesPerPixel, std::uint64_t limit) {
  const auto bpp = static_cast<std::size_t>(bytesPerPixel);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n && sum < limit; ++i) {
    const int left = i >= bpp ? x[i - bpp] : 0;
    const int upLeft = i >= bpp ? b[i - bpp] : 0;
    const int predictor = type == ftSub       ? left
                          : type == ftUp      ? b[i]
                          : type == ftAverage ? (left + b[i]) >> 1
                          : type == ftPaeth   ? PaethPredictor(left, b[i], upLeft)
                                              : 0;
    const std::uint8_t v = Byte(x[i] - predictor);
    sum += v < 128 ? v : 256 - v;
  }
  return sum;
}

std::uint64_t AbsoluteSum(const std::uint8_t* data, std::size_t n, std::uint64_t limit) {
  std::uint64_t sum = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= n) {
    // 256 bytes between looks at the limit: a sum past it is out either way.
    const std::size_t stop = std::min(n - n % 16, i + 256);
    __m128i total = zero;
    for (; i < stop; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      // |v| of a signed byte is the smaller of v and -v taken unsigned.
      total = _mm_add_epi64(total, _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero));
    }
    sum += static_cast<std::uint64_t>(_mm_cvtsi128_si64(total)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
    if (sum >= limit) return sum;
  }
#endif
  for (; i < n; ++i) sum += data[i] < 128 ? data[i] : 256 - data[i];
  return sum;
}

void TAlignedFree::operator()(std::uint8_t* p) const {
  std::free(p);
}

TAlignedBytes AllocateAligned(std::size_t size) {
  const std::size_t rounded = (std::max<std::size_t>(size, 1) + 31) / 32 * 32;
  TAlignedBytes block(static_cast<std::uint8_t*>(std::aligned_alloc(32, rounded)));
  if (!block) throw std::bad_alloc();
  return block;
}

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

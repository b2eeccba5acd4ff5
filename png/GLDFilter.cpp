#include "png/GLDFilter.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "png/GLDPredictor.h"

namespace gldpng {
namespace {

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
    const __m128i sum = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x + i), sum);
  }
  for (; i < n; ++i) x[i] = static_cast<std::uint8_t>(x[i] + b[i]);
}
#endif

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

}  // namespace gldpng

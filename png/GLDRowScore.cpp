/*
 * Scores candidate rows for the adaptive filter choice. UniformRow counts each byte value into the
 * caller's counts array. FilteredSum filters on the fly and sums each byte's signed magnitude, and
 * AbsoluteSum sums bytes that are already filtered. Both sums stop once they reach limit, so a
 * caller can pass its best score so far.
 */
#include "png/GLDRowScore.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "png/GLDPredictor.h"

namespace gldpng {

bool UniformRow(const std::uint8_t* row, std::size_t length,
                std::array<std::uint32_t, 256>& counts) {
  // An empty row counts as uniform, and counts is left untouched.
  if (length == 0) return true;
  counts.fill(0);
  for (std::size_t i = 0; i < length; ++i) ++counts[row[i]];
  std::size_t distinct = 0;
  std::uint32_t most = 0;
  for (const std::uint32_t c : counts) {
    distinct += c != 0;
    most = std::max(most, c);
  }
  // Widening to 64 bits keeps most * 100 from overflowing; for example, 90 of 100 bytes gives 9000
  // / 100 = 90, which passes.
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
    // A byte of 200 is -56 as signed, so it adds 56.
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
    // _mm_sad_epu8 leaves two 64-bit partial sums, one in each half of total.
    sum += static_cast<std::uint64_t>(_mm_cvtsi128_si64(total)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
    if (sum >= limit) return sum;
  }
#endif
  for (; i < n; ++i) sum += data[i] < 128 ? data[i] : 256 - data[i];
  return sum;
}

}  // namespace gldpng

// Scores of filtered rows, by which the adaptive filter choice picks a row's filter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "png/GLDFilter.h"

namespace gldpng {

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

}  // namespace gldpng

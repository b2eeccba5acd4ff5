// The PNG row filters: undoing one on a row read, applying one to a row written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gldpng {

enum TGLDFilter : std::uint8_t { ftNone = 0, ftSub = 1, ftUp = 2, ftAverage = 3, ftPaeth = 4 };

// Undoes the filter named by row[0] on row[1..length-1]; prev holds the previous row in the
// same layout (all zeros for the first row of a pass). False for an unknown filter byte.
bool UnfilterRow(std::uint8_t* row, const std::uint8_t* prev, std::size_t length,
                 int bytesPerPixel);
// Writes filter type and raw[1..length-1] filtered with it into out (out[0] = type).
void FilterRow(TGLDFilter type, const std::uint8_t* raw, const std::uint8_t* prev,
               std::uint8_t* out, std::size_t length, int bytesPerPixel);

}  // namespace gldpng

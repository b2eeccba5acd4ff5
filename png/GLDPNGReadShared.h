// What the PNG reader's chunk parsing and its image-data decoding share.
#pragma once

#include "framework/Bitmap.h"

namespace gldpng {

// Chunk flag of a run: the image data is read.
inline constexpr unsigned kImageDone = 2;
inline constexpr framework::TColor kPaletteTrnsPending = 0x1FFFFFF;
inline constexpr const char* kErrReadImage = "Read Image (PNG): Read Error";

}  // namespace gldpng

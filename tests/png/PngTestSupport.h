// Helpers of the PNG tests: a small builder of PNG datastreams, libpng as the reference
// decoder, and our bitmaps turned into 8-bit RGBA.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/Bitmap.h"

namespace pngtest {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::string& path);
// The PNG tests' fixtures in the repository (tests/png/data), whatever the working folder.
std::string DataDir();
// The PngSuite images, with their manifest and licence (tests/png/data/pngsuite).
std::string SuiteDir();

// Builds a PNG chunk by chunk; CRCs are right unless asked otherwise.
class PngBuilder {
 public:
  explicit PngBuilder(bool signature = true);
  PngBuilder& Chunk(const std::string& type, const Bytes& data, bool goodCrc = true);
  PngBuilder& Header(std::uint32_t width, std::uint32_t height, int depth, int colorType,
                     int interlace = 0, int compression = 0, int filter = 0);
  // One IDAT with the zlib stream of rows (each row starting with its filter byte).
  PngBuilder& Image(const Bytes& filteredRows);
  // The zlib stream of rows split over IDAT chunks of at most pieceSize bytes.
  PngBuilder& ImageSplit(const Bytes& filteredRows, std::size_t pieceSize);
  PngBuilder& Text(const std::string& keyword, const std::string& text);
  PngBuilder& End();
  const Bytes& Data() const { return data_; }

 private:
  Bytes data_;
};

Bytes Compress(const Bytes& raw);
Bytes Be32(std::uint32_t v);
Bytes Be16(std::uint16_t v);

// Rows of an image: width x height samples packed at bitsPerPixel, each row prefixed with
// filter None.
Bytes NoneFilteredRows(const std::vector<Bytes>& rows);

struct Rgba {
  int Width = 0, Height = 0;
  Bytes Pixels;  // 4 bytes per pixel, rows top-down
};

// libpng's decoding: 16-bit samples cut to their high byte, palettes and low gray depths
// expanded, tRNS as alpha (single colours matched on the 8-bit reduced value, as our reader
// keeps them). Throws std::runtime_error when libpng refuses the data.
Rgba DecodeWithLibpng(const Bytes& png);

// Our bitmap and mask as RGBA: alpha from the mask when hasAlpha, from the bitmap's
// transparent colour when it is transparent, else opaque.
Rgba ToRgba(const framework::TBitmap& bitmap, const framework::TBitmap* mask, bool hasAlpha);

}  // namespace pngtest

// Feeds arbitrary bytes to the PNG reader: it may refuse them with EGLDPNG, never crash.
#include <cstddef>
#include <cstdint>

#include "framework/Streams.h"
#include "png/GLDPNGStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  framework::TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
  framework::TBitmap bitmap;
  framework::TBitmap mask;
  gldpng::TGLDPNGReadStream reader;
  reader.AlphaBitmap = &mask;
  // Both the lenient and the strict paths: MacBinary skip and gray-index restore on.
  reader.GrayIndexRestore = (size & 1) != 0;
  reader.HighColorFromSBIT = (size & 2) != 0;
  // With a row hook large images inflate row for row on the second thread, without one freely.
  if ((size & 4) != 0) {
    reader.RowKey = "k";
    reader.OnReadRow = [](framework::TObject*, std::uint8_t* row, const std::string&, int,
                          int bytes) {
      if (bytes > 0) row[bytes - 1] ^= 1;
    };
  }
  try {
    reader.Run(&bitmap, stream);
    if (!bitmap.Empty()) {
      (void)bitmap.Pixel(bitmap.Width() - 1, bitmap.Height() - 1);
    }
  } catch (const gldpng::EGLDPNG&) {
  }
  return 0;
}

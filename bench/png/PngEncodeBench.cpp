// Encoding throughput and output size of our writer against libpng at level 6, with filter
// None and with adaptive filtering.
#include <png.h>

#include <cstdio>
#include <cstdlib>

#include "bench/png/PngBenchSupport.h"
#include "framework/Streams.h"
#include "png/GLDPNGStream.h"

namespace {

// The benchmark image as our bitmap: 24-bit, blue first.
void ToBitmap(const pngbench::Image& image, framework::TBitmap& bitmap) {
  bitmap.SetPixelFormat(framework::pf24bit);
  bitmap.SetSize(image.Width, image.Height);
  for (int y = 0; y < image.Height; ++y) {
    const std::uint8_t* src = image.Pixels.data() + static_cast<std::size_t>(y) * image.Width * 3;
    std::uint8_t* dst = bitmap.ScanLine(y);
    for (int x = 0; x < image.Width; ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int size = argc > 1 ? std::atoi(argv[1]) : 2048;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const pngbench::Image image = pngbench::MakeImage("RGB", size, 2, false);
  framework::TBitmap bitmap;
  ToBitmap(image, bitmap);
  std::printf("PNG encoding, %dx%d RGB, level 6, MB/s of pixels (best of %d)\n", size, size, runs);
  std::printf("%-9s %10s %10s %12s %12s\n", "filter", "ours", "libpng", "speed ratio",
              "size ratio");
  struct Mode {
    const char* Name;
    int Ours;
    int Libpng;
  };
  for (const Mode mode : {Mode{"None", 1, PNG_FILTER_NONE}, Mode{"adaptive", 0, PNG_ALL_FILTERS}}) {
    std::size_t oursSize = 0, libpngSize = 0;
    const auto times = pngbench::BestSecondsInterleaved(
        runs, {[&] {
                 framework::TMemoryStream out;
                 gldpng::TGLDPNGWriteStream writer;
                 writer.CompressionLevel = 6;
                 writer.FilterType = mode.Ours;
                 writer.Run(bitmap, out);
                 oursSize = static_cast<std::size_t>(out.Size());
               },
               [&] { libpngSize = pngbench::EncodeWithLibpng(image, mode.Libpng).size(); }});
    const double mb = static_cast<double>(image.PixelBytes()) / 1e6;
    std::printf("%-9s %10.1f %10.1f %11.2fx %11.3fx\n", mode.Name, mb / times[0], mb / times[1],
                times[1] / times[0],
                static_cast<double>(oursSize) / static_cast<double>(libpngSize));
  }
  return 0;
}

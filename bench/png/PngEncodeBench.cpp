// Encoding throughput and output size of our writer against libpng at level 6, over image
// shapes whose best filters differ: with filter None, and with adaptive filtering against
// libpng's own adaptive choice.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench/png/PngBenchSupport.h"
#include "framework/Streams.h"
#include "png/GLDPNGStream.h"

namespace {

using pngbench::Image;

// The same linear congruential step as MakeImage; it returns the upper 16 bits of the new state.
std::uint32_t Next(std::uint32_t& seed) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 16;
}

// An RGBA strip whose samples each halve the one before and add a little noise: the Average
// filter predicts them best.
Image AverageFriendly(const std::string& name, int width, int height) {
  Image image;
  image.Name = name;
  image.Width = width;
  image.Height = height;
  image.ColorType = 6;
  image.Pixels.resize(static_cast<std::size_t>(width) * height * 4);
  std::uint32_t seed = 77;
  // previous carries from pixel to pixel across row ends. In the 1x3000 strip a sample's
  // predecessor is the pixel above; in 3000x1 it is the pixel to the left.
  std::uint8_t previous[4] = {200, 100, 50, 255};
  for (std::size_t i = 0; i < image.Pixels.size(); ++i) {
    const std::size_t c = i % 4;
    // Each channel settles near v = v/2 + 3.5 + 8c, about 7 + 16c (7 for channel 0, 55 for channel
    // 3), so the values stay small and close to half their predecessor.
    const auto v = static_cast<std::uint8_t>((previous[c] >> 1) + (Next(seed) & 7) + 8 * c);
    image.Pixels[i] = previous[c] = v;
  }
  return image;
}

// A photo-like picture with a round opaque middle fading out at its edge into full
// transparency, black where it is fully transparent: a masked RGB bitmap as RGBA.
Image MaskedPhoto(int size) {
  // Starts from the RGB gradient and rebuilds its pixels as RGBA. ColorType is set first so
  // Channels reports 4 from here on.
  Image image = pngbench::MakeImage("masked RGB", size, 2, false);
  image.ColorType = 6;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
  const double radius = size * 0.4;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * size + x;
      const double d = std::hypot(x - size / 2.0, y - size / 2.0);
      // Alpha rises by 8 per pixel inward from the circle of radius 0.4*size, so the fade is about
      // 32 pixels wide. For size 2048 the radius is 819.2, and a pixel 800 from the centre gets
      // 153.6, stored as 153.
      const double alpha = std::clamp((radius - d) * 8, 0.0, 255.0);
      // Colour is zeroed only where alpha is exactly 0, leaving the transparent corners uniform
      // black.
      for (int c = 0; c < 3; ++c) rgba[4 * i + c] = alpha == 0 ? 0 : image.Pixels[3 * i + c];
      rgba[4 * i + 3] = static_cast<std::uint8_t>(alpha);
    }
  }
  image.Pixels = std::move(rgba);
  return image;
}

// Flat panels with lines of glyph-like marks, as in a screenshot.
Image Screen(int width, int height) {
  Image image;
  image.Name = "screen RGB";
  image.Width = width;
  image.Height = height;
  image.ColorType = 2;
  image.Pixels.resize(static_cast<std::size_t>(width) * height * 3);
  std::uint32_t seed = 5;
  std::vector<std::uint8_t> glyphs(64 * 16);
  // A quarter of the 1024 glyph bits are set, on average. The lookup index below reaches at most
  // 7*128 + 15*8 + 7 = 1023, the last entry.
  for (std::uint8_t& g : glyphs) g = (Next(seed) & 3) == 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool panel = x < width / 4;
      std::uint8_t r = panel ? 230 : 255, g = panel ? 232 : 255, b = panel ? 240 : 255;
      // Text lines are 20 rows tall with 16 rows of marks, and cells are 9 columns wide with 8 of
      // marks. A cell whose line-plus-cell index is a multiple of 7 stays blank, like a space.
      const int line = y % 20, column = x % 9;
      if (line < 16 && column < 8 && (y / 20 + x / 9) % 7 != 0 &&
          glyphs[static_cast<std::size_t>(((x / 9) % 8) * 128 + line * 8 + column)]) {
        r = g = b = 30;
      }
      // A 24-row band every 200 rows, outside the left panel, with blue varying along x.
      if (y % 200 < 24 && !panel) {
        r = 40;
        g = 90;
        b = static_cast<std::uint8_t>(160 + x % 64);
      }
      std::uint8_t* p = image.Pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  }
  return image;
}

// The image as our bitmap (blue first) and mask (255 minus alpha); palette and gray images
// get the palette libpng is given.
void ToBitmap(const Image& image, framework::TBitmap& bitmap, framework::TBitmap& mask) {
  const int channels = image.Channels();
  const bool indexed = channels == 1;
  bitmap.SetPixelFormat(indexed ? framework::pf8bit : framework::pf24bit);
  bitmap.SetSize(image.Width, image.Height);
  if (indexed) {
    framework::TPalette palette(256);
    for (int i = 0; i < 256; ++i) {
      const auto v = static_cast<std::uint8_t>(i);
      // Read blue first, entry i for palette images is (i/2, 255-i, i), the same colour libpng's
      // PLTE gets; gray images get a plain ramp.
      palette[static_cast<std::size_t>(i)] =
          image.ColorType == 3 ? framework::TRGBQuad{static_cast<std::uint8_t>(i / 2),
                                                     static_cast<std::uint8_t>(255 - i), v, 0}
                               : framework::TRGBQuad{v, v, v, 0};
    }
    bitmap.SetPalette(palette);
  }
  // Only four-channel images get a mask; main also hands the mask to our writer only in that case.
  if (channels == 4) {
    mask.SetPixelFormat(framework::pf8bit);
    mask.SetSize(image.Width, image.Height);
  }
  for (int y = 0; y < image.Height; ++y) {
    const std::uint8_t* src =
        image.Pixels.data() + static_cast<std::size_t>(y) * image.Width * channels;
    std::uint8_t* dst = bitmap.ScanLine(y);
    for (int x = 0; x < image.Width; ++x, src += channels) {
      if (indexed) {
        dst[x] = src[0];
        continue;
      }
      // Source red, green, blue become blue, green, red; the mask stores 255 minus alpha, so
      // opaque pixels are 0.
      dst[3 * x] = src[2];
      dst[3 * x + 1] = src[1];
      dst[3 * x + 2] = src[0];
      if (channels == 4) mask.ScanLine(y)[x] = static_cast<std::uint8_t>(255 - src[3]);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int size = argc > 1 ? std::atoi(argv[1]) : 2048;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string only = argc > 3 ? argv[3] : "";  // one shape by name, for profiling
  struct Shape {
    Image Picture;
    bool AlsoNone;
  };
  // Only the photo is also measured with filter None; every other shape is measured with adaptive
  // filtering only.
  const std::vector<Shape> shapes = {
      {pngbench::MakeImage("photo RGB", size, 2, false), true},
      {MaskedPhoto(size), false},
      {pngbench::MakeImage("RGBA", size, 6, false), false},
      {AverageFriendly("RGBA 1x3000", 1, 3000), false},
      {AverageFriendly("RGBA 3000x1", 3000, 1), false},
      {Screen(size / 2, size * 3 / 8), false},
      {pngbench::MakeImage("palette", size / 2, 3, false), false},
      {pngbench::MakeImage("gray", size / 2, 0, false), false},
  };
  std::printf(
      "PNG encoding at level 6 against libpng, MB/s of pixels per processor second (best of %d); "
      "size ratio "
      "is our file's size over libpng's\n",
      runs);
  std::printf("%-12s %-11s %-9s %10s %10s %12s %12s\n", "shape", "size", "filter", "ours", "libpng",
              "speed ratio", "size ratio");
  struct Mode {
    const char* Name;
    int Ours;
    int Libpng;
  };
  for (const Shape& shape : shapes) {
    const Image& image = shape.Picture;
    if (!only.empty() && image.Name != only) continue;
    framework::TBitmap bitmap, mask;
    ToBitmap(image, bitmap, mask);
    // Our FilterType 0 is paired with libpng's all-filters adaptive choice and 1 with None; None
    // goes first when present.
    std::vector<Mode> modes = {Mode{"adaptive", 0, PNG_ALL_FILTERS}};
    if (shape.AlsoNone) modes.insert(modes.begin(), Mode{"None", 1, PNG_FILTER_NONE});
    for (const Mode& mode : modes) {
      std::size_t oursSize = 0, libpngSize = 0;
      // Processor time, with the two encoders alternating each round, so a changing machine load
      // hits both alike.
      const auto times = pngbench::BestCpuSecondsInterleaved(
          runs, {[&] {
                   framework::TMemoryStream out;
                   gldpng::TGLDPNGWriteStream writer;
                   writer.CompressionLevel = 6;
                   writer.FilterType = mode.Ours;
                   writer.Grayscale = image.ColorType == 0;
                   if (image.Channels() == 4) writer.AlphaBitmap = &mask;
                   writer.Run(bitmap, out);
                   // Both sizes are kept from the last run of each encoder.
                   oursSize = static_cast<std::size_t>(out.Size());
                 },
                 [&] { libpngSize = pngbench::EncodeWithLibpng(image, mode.Libpng).size(); }});
      const double mb = static_cast<double>(image.PixelBytes()) / 1e6;
      const std::string dimensions =
          std::to_string(image.Width) + "x" + std::to_string(image.Height);
      // The speed ratio is libpng's time over ours, so above 1 means ours is faster. The size
      // ratio is our size over libpng's, so below 1 means our file is smaller.
      std::printf("%-12s %-11s %-9s %10.1f %10.1f %11.2fx %11.3fx\n", image.Name.c_str(),
                  dimensions.c_str(), mode.Name, mb / times[0], mb / times[1], times[1] / times[0],
                  static_cast<double>(oursSize) / static_cast<double>(libpngSize));
    }
  }
  return 0;
}

// The writer: round trips through our reader and libpng, and its chunk rules.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <zlib.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "framework/Streams.h"
#include "png/GLDPNG.h"
#include "png/GLDPNGStream.h"
#include "tests/ScratchFolder.h"
#include "tests/png/PngTestSupport.h"

namespace {

using framework::TBitmap;
using framework::TColor;
using framework::TMemoryStream;
using gldpng::TGLDPNGReadStream;
using gldpng::TGLDPNGWriteStream;
using pngtest::Bytes;

// 13 is not a multiple of 8, so packed 1- and 4-bit rows end in a partial byte: 13 bits and 52
// bits.
constexpr int kWidth = 13;
constexpr int kHeight = 7;

// A picture in format with varied pixels; palette formats get a palette of distinct colours.
void Fill(TBitmap& bitmap, framework::TPixelFormat format) {
  // Palette formats get 2^bits entries. Pixel values come from a fixed linear congruential
  // sequence starting at 7, so every run writes identical files. Each value is masked to the
  // format's width: 24 bits for 24- and 32-bit, 15 or 16 bits for those formats, 4 bits for
  // pf4bit.
  bitmap.SetPixelFormat(format);
  bitmap.SetSize(kWidth, kHeight);
  const int bits = framework::BitsPerPixel(format);
  if (format == framework::pf1bit || format == framework::pf4bit || format == framework::pf8bit) {
    framework::TPalette palette(std::size_t{1} << bits);
    for (std::size_t i = 0; i < palette.size(); ++i) {
      // Channel values are i*37, 255-i*11 and i*5+3, cut to 8 bits. For example, i = 7 gives 259 →
      // 3 for the first.
      palette[i] = framework::TRGBQuad{static_cast<std::uint8_t>(i * 37),
                                       static_cast<std::uint8_t>(255 - i * 11),
                                       static_cast<std::uint8_t>(i * 5 + 3), 0};
    }
    bitmap.SetPalette(palette);
  }
  std::uint32_t seed = 7;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 1103515245u + 12345u;
      bitmap.SetPixelValue(x, y,
                           (seed >> 8) & (bits >= 24 ? 0xFFFFFFu : (1u << std::min(bits, 16)) - 1));
    }
  }
}

// 8-bit mask bytes x*19+y*3, which wrap past 255. Pixel (12,6) gets 246, so alpha varies across
// every row.
void FillMask(TBitmap& mask) {
  mask.SetPixelFormat(framework::pf8bit);
  mask.SetSize(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      mask.ScanLine(y)[x] = static_cast<std::uint8_t>(x * 19 + y * 3);
  }
}

// The weights add up to 256, so equal channels keep their level: 255 stays 255 and 0 stays 0.
int Gray(int r, int g, int b) {
  return (r * 77 + g * 150 + b * 29) >> 8;
}

// The colour the writer puts out for a source pixel: each 5-bit channel widens as
// (x << 3) | (x >> 2), so 5-5-5 white stays white.
TColor WrittenColor(const TBitmap& source, int x, int y) {
  // Formats other than 5-5-5 must read back exactly as the bitmap reports the pixel. With the
  // widening, 5-bit 31 gives 248|7 = 255 and 16 gives 128|4 = 132.
  if (source.PixelFormat() != framework::pf15bit) return source.Pixel(x, y);
  const std::uint32_t v = source.PixelValue(x, y);
  const auto widen = [](std::uint32_t c) { return static_cast<std::uint8_t>((c << 3) | (c >> 2)); };
  return framework::RGB(widen((v >> 10) & 31), widen((v >> 5) & 31), widen(v & 31));
}

// The gray level the writer puts out for a source pixel, as read back (0..255).
int WrittenGray(const TBitmap& source, int x, int y) {
  // 1-bit output is 255 or 0. The pixel bit is flipped when palette entry 1 is darker than entry
  // 0, so that 1 always means the lighter shade. For 4-bit, the 16-bit weighted sum shifted by 12
  // gives 0..15, then ×17 brings it back to 0..255: white's 65280 gives 15, then 255. For 8-bit,
  // shifting by 8 gives 0..255 directly.
  const framework::TPalette& palette = source.ColorTable();
  const auto lum = [](const framework::TRGBQuad& q) {
    return q.rgbRed * 77 + q.rgbGreen * 150 + q.rgbBlue * 29;
  };
  switch (source.PixelFormat()) {
    case framework::pf1bit: {
      const bool invert = lum(palette[1]) < lum(palette[0]);
      return ((source.PixelValue(x, y) ^ (invert ? 1u : 0u)) & 1) ? 255 : 0;
    }
    case framework::pf4bit:
      return (lum(palette[source.PixelValue(x, y)]) >> 12) * 17;
    case framework::pf8bit:
      return lum(palette[source.PixelValue(x, y)]) >> 8;
    default: {
      const TColor c = WrittenColor(source, x, y);
      return Gray(framework::GetRValue(c), framework::GetGValue(c), framework::GetBValue(c));
    }
  }
}

// One writer configuration of the round-trip matrix.
struct RoundTrip {
  framework::TPixelFormat Format;
  bool Gray, Mask, Interlaced;
  int Filter;
};

std::string Describe(const RoundTrip& c) {
  return "bits " + std::to_string(framework::BitsPerPixel(c.Format)) +
         (c.Format == framework::pf15bit ? "(15)" : "") + (c.Gray ? " gray" : " colour") +
         (c.Mask ? " mask" : "") + (c.Interlaced ? " adam7" : "") + " filter " +
         std::to_string(c.Filter);
}

// A null mask writes no alpha channel.
Bytes Write(TBitmap& bitmap, const TBitmap* mask, const RoundTrip& c) {
  TMemoryStream out;
  TGLDPNGWriteStream writer;
  writer.Grayscale = c.Gray;
  writer.AlphaBitmap = mask;
  writer.Interlaced = c.Interlaced;
  writer.FilterType = c.Filter;
  writer.Run(bitmap, out);
  return out.Bytes();
}

// Covers 7 formats × colour/gray × mask or not × plain/Adam7 × filter values 0..5, which is 336
// files. Each file is read back by our reader, compared with the expected colours and mask,
// compared with libpng, and kept for the Python pass.
TEST(PngWriter, RoundTripsEveryFormat) {
  const mupak::testing::TScratchFolder folder;  // tests run side by side
  const std::string& dir = folder.Path();
  int written = 0;
  for (const auto format :
       {framework::pf1bit, framework::pf4bit, framework::pf8bit, framework::pf15bit,
        framework::pf16bit, framework::pf24bit, framework::pf32bit}) {
    for (const bool gray : {false, true}) {
      for (const bool withMask : {false, true}) {
        for (const bool interlaced : {false, true}) {
          for (int filter = 0; filter <= 5; ++filter) {
            const RoundTrip c{format, gray, withMask, interlaced, filter};
            SCOPED_TRACE(Describe(c));
            TBitmap source, mask;
            Fill(source, format);
            FillMask(mask);
            const Bytes png = Write(source, withMask ? &mask : nullptr, c);
            TBitmap back, backMask;
            TGLDPNGReadStream reader;
            reader.AlphaBitmap = &backMask;
            TMemoryStream in(png);
            ASSERT_NO_THROW(reader.Run(&back, in));
            ASSERT_EQ(back.Width(), kWidth);
            ASSERT_EQ(back.Height(), kHeight);
            const int bits = framework::BitsPerPixel(format);
            // Palette images keep their mask too (as RGBA here, where pixels of one index have
            // different alphas); low-depth gray output has no alpha channel.
            const bool alphaExpected = withMask && (bits >= 8 || !gray);
            EXPECT_EQ(reader.HasAlpha(), alphaExpected);
            for (int y = 0; y < kHeight; ++y) {
              for (int x = 0; x < kWidth; ++x) {
                // In gray mode only the red channel is checked against the written gray level.
                if (gray) {
                  ASSERT_EQ(framework::GetRValue(back.Pixel(x, y)), WrittenGray(source, x, y))
                      << x << "," << y;
                } else {
                  ASSERT_EQ(back.Pixel(x, y), WrittenColor(source, x, y)) << x << "," << y;
                }
                if (alphaExpected) {
                  // Alpha must come back byte for byte as the source mask.
                  ASSERT_EQ(backMask.ScanLine(y)[x], mask.ScanLine(y)[x]);
                }
              }
            }
            // libpng sees the same pixels.
            const pngtest::Rgba ours = pngtest::ToRgba(back, &backMask, reader.HasAlpha());
            // Compared with libpng through the same RGBA conversion, alpha included.
            EXPECT_EQ(pngtest::DecodeWithLibpng(png).Pixels, ours.Pixels);
            // Files are numbered in write order, so the script can check every one.
            std::ofstream(dir + "/" + std::to_string(written++) + ".png", std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()),
                       static_cast<std::streamsize>(png.size()));
          }
        }
      }
    }
  }
  // Another independent reader opens every file, when python3 with PIL is there.
  const std::string script =
      "import sys,glob\ntry:\n from PIL import Image\nexcept ImportError:\n sys.exit(77)\n"
      "for f in glob.glob(sys.argv[1]+'/*.png'):\n Image.open(f).load()\n";
  // Exit code 77 from the script means PIL is missing and turns into a skip. Any other nonzero
  // code, such as a file PIL cannot load, fails the test.
  std::ofstream(dir + "/check.py") << script;
  const int status =
      std::system(("/usr/bin/python3 " + dir + "/check.py " + dir + " 2>&1").c_str());
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "python3 PIL not available";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The chunks of a PNG: type and data length, in order.
std::vector<std::pair<std::string, std::size_t>> Chunks(const Bytes& png) {
  // Starts after the 8-byte signature. Each chunk takes 12 bytes (length, type, CRC) plus its
  // data, and the walk stops when fewer than 12 bytes remain. CRCs are not checked.
  std::vector<std::pair<std::string, std::size_t>> chunks;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = (static_cast<std::size_t>(png[at]) << 24) | (png[at + 1] << 16) |
                               (png[at + 2] << 8) | png[at + 3];
    chunks.emplace_back(std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                    png.begin() + static_cast<std::ptrdiff_t>(at + 8)),
                        length);
    at += 12 + length;
  }
  return chunks;
}

// Gives the data of the first chunk of that type. An absent chunk and a chunk with no data both
// give an empty result, which ChunkRules uses to mean "not written".
Bytes ChunkData(const Bytes& png, const std::string& type) {
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = (static_cast<std::size_t>(png[at]) << 24) | (png[at + 1] << 16) |
                               (png[at + 2] << 8) | png[at + 3];
    if (std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                    png.begin() + static_cast<std::ptrdiff_t>(at + 8)) == type) {
      return Bytes(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                   png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    }
    at += 12 + length;
  }
  return {};
}

// Merges runs of IDAT into one entry, so expected sequences do not depend on how the image data
// was split. Other repeated types stay, such as the two tEXt chunks below.
std::vector<std::string> Types(const Bytes& png) {
  std::vector<std::string> types;
  for (const auto& chunk : Chunks(png)) {
    if (types.empty() || types.back() != chunk.first || chunk.first != "IDAT")
      types.push_back(chunk.first);
  }
  return types;
}

// The caller's lambda sets writer options before Run.
Bytes WriteWith(TBitmap& bitmap, const std::function<void(TGLDPNGWriteStream&)>& configure) {
  TMemoryStream out;
  TGLDPNGWriteStream writer;
  configure(writer);
  writer.Run(bitmap, out);
  return out.Bytes();
}

// IHDR bytes 8 and 9 are the bit depth (8) and colour type (2, RGB). gAMA stores gamma × 100000,
// so 0.45455 becomes 45455. With an empty comment the Software tEXt is still written.
TEST(PngWriter, DefaultChunkSequenceOfA24BitBitmap) {
  TBitmap bitmap;
  Fill(bitmap, framework::pf24bit);
  const Bytes plain = WriteWith(bitmap, [](TGLDPNGWriteStream&) {});
  EXPECT_EQ(Types(plain),
            (std::vector<std::string>{"IHDR", "tIME", "tEXt", "tpNG", "IDAT", "IEND"}));
  EXPECT_EQ(ChunkData(plain, "IHDR")[8], 8);
  EXPECT_EQ(ChunkData(plain, "IHDR")[9], 2);
  const Bytes software = ChunkData(plain, "tEXt");
  EXPECT_EQ(std::string(software.begin(), software.end()),
            std::string("Software\0GLDPNG ver 3.4", 23));
  EXPECT_EQ(ChunkData(plain, "tpNG"), (Bytes{'D', 'O', 'R', '3', 0, 0, 0, 0}));
  const Bytes withGamma = WriteWith(bitmap, [](TGLDPNGWriteStream& w) {
    w.Gamma = 0.45455;
    w.Comment = "";
  });
  EXPECT_EQ(Types(withGamma),
            (std::vector<std::string>{"IHDR", "tIME", "tEXt", "tpNG", "gAMA", "IDAT", "IEND"}));
  EXPECT_EQ(ChunkData(withGamma, "gAMA"), pngtest::Be32(45455));
}

TEST(PngWriter, EveryOptionalChunkInItsPlace) {
  TBitmap bitmap;
  Fill(bitmap, framework::pf8bit);
  const gldpng::TGLDPNGTime time{2001, 2, 3, 4, 5, 6};
  const gldpng::TGLDPNGChromaticities chromaticities{31270, 32900, 64000, 33000,
                                                     30000, 60000, 15000, 6000};
  const gldpng::TGLDPNGGIFExtension gif{1, 0, 0, 0};
  const Bytes png = WriteWith(bitmap, [&](TGLDPNGWriteStream& w) {
    w.StampCurrentTime = false;
    w.ModifiedTime = &time;
    w.Comment = "hello";
    w.GIFExtension = &gif;
    w.Gamma = 1;
    w.Chromaticities = &chromaticities;
    w.SignificantBits = 0x050505;
    w.BackgroundColor = 0x1000002;
    w.TransparentColor = 0x1000003;
    w.PixelUnit = 2;
    w.PixelsPerUnitX = 254;
    w.PixelsPerUnitY = 72;
  });
  EXPECT_EQ(Types(png), (std::vector<std::string>{"IHDR", "tIME", "tEXt", "tEXt", "tpNG", "gIFg",
                                                  "gAMA", "cHRM", "sBIT", "PLTE", "bKGD", "tRNS",
                                                  "pHYs", "IDAT", "IEND"}));
  // tIME is seven bytes: a big-endian year, then month, day, hour, minute and second, one byte
  // each.
  EXPECT_EQ(ChunkData(png, "tIME"), (Bytes{0x07, 0xD1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(ChunkData(png, "bKGD"), Bytes{2});
  EXPECT_EQ(ChunkData(png, "tRNS"), (Bytes{255, 255, 255, 0}));
  EXPECT_EQ(ChunkData(png, "PLTE").size(), 768u);
  Bytes phys = pngtest::Be32(10000);
  const Bytes y = pngtest::Be32(2834);
  phys.insert(phys.end(), y.begin(), y.end());
  phys.push_back(1);
  EXPECT_EQ(ChunkData(png, "pHYs"), phys);
}

TEST(PngWriter, ChunkRules) {
  struct Case {
    const char* Name;
    framework::TPixelFormat Format;
    std::function<void(TGLDPNGWriteStream&)> Configure;
    std::string Chunk;
    Bytes Expected;  // empty: the chunk is not written
  };
  static const gldpng::TGLDPNGTime month13{2020, 13, 1, 0, 0, 0};
  // One column wider than the bitmap, so the writer must ignore it and write colour type 2 without
  // alpha.
  TBitmap otherSizeMask;
  otherSizeMask.SetPixelFormat(framework::pf8bit);
  otherSizeMask.SetSize(kWidth + 1, kHeight);
  // Each case writes one filled bitmap and checks one chunk's data, where empty means the chunk is
  // absent. For RGB tRNS, the colour value 0x030201 gives red 1, green 2, blue 3, each as a 16-bit
  // sample. For a 1-bit gray image, white's key is gray 1. The last case's expected bytes come
  // from std::end minus 1, which keeps the embedded zero and drops the literal's terminator.
  const Case cases[] = {
      {"5-6-5 source: sBIT 5,6,5 whatever is set",
       framework::pf16bit,
       [](TGLDPNGWriteStream& w) { w.SignificantBits = 0x080808; },
       "sBIT",
       {5, 6, 5}},
      {"5-5-5 source: sBIT 5,5,5",
       framework::pf15bit,
       [](TGLDPNGWriteStream&) {},
       "sBIT",
       {5, 5, 5}},
      {"4-bit gray: depth 4",
       framework::pf4bit,
       [](TGLDPNGWriteStream& w) { w.Grayscale = true; },
       "IHDR",
       {0, 0, 0, kWidth, 0, 0, 0, kHeight, 4, 0, 0, 0, 0}},
      {"24-bit gray: depth 8",
       framework::pf24bit,
       [](TGLDPNGWriteStream& w) { w.Grayscale = true; },
       "IHDR",
       {0, 0, 0, kWidth, 0, 0, 0, kHeight, 8, 0, 0, 0, 0}},
      {"mask of another size ignored",
       framework::pf24bit,
       [&](TGLDPNGWriteStream& w) { w.AlphaBitmap = &otherSizeMask; },
       "IHDR",
       {0, 0, 0, kWidth, 0, 0, 0, kHeight, 8, 2, 0, 0, 0}},
      {"month 13 writes no tIME",
       framework::pf24bit,
       [](TGLDPNGWriteStream& w) {
         // Turned off so that the invalid ModifiedTime is the only time source.
         w.StampCurrentTime = false;
         w.ModifiedTime = &month13;
       },
       "tIME",
       {}},
      {"RGB tRNS as three samples",
       framework::pf24bit,
       [](TGLDPNGWriteStream& w) { w.TransparentColor = 0x030201; },
       "tRNS",
       {0, 1, 0, 2, 0, 3}},
      {"gray tRNS of a 1-bit source",
       framework::pf1bit,
       [](TGLDPNGWriteStream& w) {
         // A 1-bit source in gray mode is written at depth 1, so the white key becomes sample 1.
         w.Grayscale = true;
         w.TransparentColor = 0xFFFFFF;
       },
       "tRNS",
       {0, 1}},
      {"empty comment writes none", framework::pf24bit,
       [](TGLDPNGWriteStream& w) { w.Comment = ""; }, "tEXt",
       Bytes(std::begin("Software\0GLDPNG ver 3.4"), std::end("Software\0GLDPNG ver 3.4") - 1)},
  };
  // ChunkData returns only the first chunk of a type, so each case checks the first occurrence.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TBitmap bitmap;
    Fill(bitmap, c.Format);
    EXPECT_EQ(ChunkData(WriteWith(bitmap, c.Configure), c.Chunk), c.Expected);
  }
}

// Target (10,240,5) is nearest to entry 2's pure green, so tRNS marks entries 0 and 1 opaque and
// ends at entry 2 with 0.
TEST(PngWriter, NearestPaletteEntryForTransparency) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(framework::pf8bit);
  bitmap.SetSize(2, 2);
  bitmap.SetPalette({{0, 0, 0, 0}, {0, 0, 250, 0}, {0, 250, 0, 0}, {250, 0, 0, 0}});
  const Bytes png = WriteWith(
      bitmap, [](TGLDPNGWriteStream& w) { w.TransparentColor = framework::RGB(10, 240, 5); });
  EXPECT_EQ(ChunkData(png, "tRNS"), (Bytes{255, 255, 0}));  // entry 2 is the nearest green
}

// CompressionLevel 0 stores the data, so the zlib stream length is known exactly. Each IDAT but
// the last must be exactly the set size.
TEST(PngWriter, IdatChunksOfExactlyIdatSize) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(framework::pf8bit);
  bitmap.SetSize(600, 1);
  std::uint32_t seed = 1;
  for (int x = 0; x < 600; ++x) {
    seed = seed * 1103515245u + 12345u;
    bitmap.ScanLine(0)[x] = static_cast<std::uint8_t>(seed >> 16);
  }
  const Bytes png = WriteWith(bitmap, [](TGLDPNGWriteStream& w) {
    w.SetIDATSize(256);
    w.CompressionLevel = 0;
  });
  std::vector<std::size_t> sizes;
  for (const auto& chunk : Chunks(png)) {
    if (chunk.first == "IDAT") sizes.push_back(chunk.second);
  }
  // 601 row bytes stored: zlib header 2, block header 5, data 601, Adler 4 = 612 bytes.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{256, 256, 100}));
}

// Values from 256 to 100000 inclusive are accepted. The inner catch checks the exact message, then
// rethrows so that EXPECT_THROW still sees EGLDPNG.
TEST(PngWriter, IdatSizeBounds) {
  TGLDPNGWriteStream writer;
  for (const int bad : {255, 100001, 0, -1}) {
    EXPECT_THROW(
        {
          try {
            writer.SetIDATSize(bad);
          } catch (const gldpng::EGLDPNG& e) {
            EXPECT_EQ(e.Message(), "Write PNG Param: Err IDAT Size(min:256  max:100000)");
            throw;
          }
        },
        gldpng::EGLDPNG);
  }
  writer.SetIDATSize(256);
  EXPECT_EQ(writer.IDATSize(), 256);
  writer.SetIDATSize(100000);
  EXPECT_EQ(writer.IDATSize(), 100000);
}

// Filter type 7 makes every row's filter byte 0. Rows are 1 + 3 × 13 = 40 bytes apart in the
// inflated data.
TEST(PngWriter, FilterTypeSevenWritesNone) {
  TBitmap bitmap;
  Fill(bitmap, framework::pf24bit);
  const Bytes png = WriteWith(bitmap, [](TGLDPNGWriteStream& w) { w.FilterType = 7; });
  const Bytes z = ChunkData(png, "IDAT");
  Bytes raw(static_cast<std::size_t>(kHeight) * (1 + 3 * kWidth));
  uLongf size = static_cast<uLongf>(raw.size());
  ASSERT_EQ(uncompress(raw.data(), &size, z.data(), static_cast<uLong>(z.size())), Z_OK);
  for (int y = 0; y < kHeight; ++y)
    EXPECT_EQ(raw[static_cast<std::size_t>(y) * (1 + 3 * kWidth)], 0) << y;
}

// The writer's hook receives each converted row (13 bytes at 8 bits) and XORs its first byte with
// 0x55. The reader's hook applies the same XOR, so column 0 must come back unchanged. tpNG byte 4
// = 1 records that a row key was used.
TEST(PngWriter, RowHookSeesConvertedRowsAndKeyIsMarked) {
  TBitmap bitmap;
  Fill(bitmap, framework::pf8bit);
  std::vector<int> numbers;
  const Bytes png = WriteWith(bitmap, [&](TGLDPNGWriteStream& w) {
    w.RowKey = "k";
    w.OnWriteRow = [&](framework::TObject*, std::uint8_t* row, const std::string& key, int number,
                       int bytes) {
      EXPECT_EQ(key, "k");
      EXPECT_EQ(bytes, kWidth);
      row[0] ^= 0x55;
      numbers.push_back(number);
    };
  });
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kHeight));
  EXPECT_EQ(ChunkData(png, "tpNG")[4], 1);
  TBitmap back;
  TGLDPNGReadStream reader;
  reader.RowKey = "k";
  reader.OnReadRow = [](framework::TObject*, std::uint8_t* row, const std::string&, int, int) {
    row[0] ^= 0x55;
  };
  TMemoryStream in(png);
  reader.Run(&back, in);
  for (int y = 0; y < kHeight; ++y) EXPECT_EQ(back.PixelValue(0, y), bitmap.PixelValue(0, y));
}

// With GrayIndexWrite, IHDR colour type is 4 (gray with alpha) and tpNG byte 5 is set.
// GrayIndexRestore must give back the palette colours and the mask; row 3 is sampled.
TEST(PngWriter, GrayIndexModeRoundTrip) {
  TBitmap bitmap, mask;
  Fill(bitmap, framework::pf8bit);
  FillMask(mask);
  const Bytes png = WriteWith(bitmap, [&](TGLDPNGWriteStream& w) {
    w.GrayIndexWrite = true;
    w.AlphaBitmap = &mask;
  });
  EXPECT_EQ(ChunkData(png, "IHDR")[9], 4);
  EXPECT_EQ(ChunkData(png, "tpNG")[5], 1);
  TBitmap back, backMask;
  TGLDPNGReadStream reader;
  reader.GrayIndexRestore = true;
  reader.AlphaBitmap = &backMask;
  TMemoryStream in(png);
  reader.Run(&back, in);
  for (int x = 0; x < kWidth; ++x) {
    EXPECT_EQ(back.Pixel(x, 3), bitmap.Pixel(x, 3));
    EXPECT_EQ(backMask.ScanLine(3)[x], mask.ScanLine(3)[x]);
  }
}

// Four pixels per row, MSB first at the given bit depth.
Bytes PackedRow(const std::vector<int>& indices, int depth) {
  // Packs the indices most significant bit first, rounding the byte count up. At depth 2, indices
  // {0,1,2,3} give 0b00011011 = 0x1B.
  Bytes row((indices.size() * static_cast<std::size_t>(depth) + 7) / 8, 0);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const std::size_t bit = i * static_cast<std::size_t>(depth);
    row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | (indices[i] << (8 - depth - bit % 8)));
  }
  return row;
}

// A palette image's transparency survives loading and saving at every depth: the saved file
// is a palette image again, and libpng sees the same pixels, alpha included, in both.
TEST(PngWriter, PaletteAlphaSurvivesALoadSaveRoundTrip) {
  struct Case {
    const char* Name;
    int Depth;
    Bytes Trns;
    Bytes SavedTrns;
  };
  // A tRNS shorter than the palette leaves the remaining entries opaque. When every entry is
  // opaque, the saved file carries no tRNS at all.
  const Case cases[] = {
      {"partial alpha, depth 8", 8, {255, 0, 128}, {255, 0, 128}},
      {"partial alpha, depth 4", 4, {40, 255, 0, 200}, {40, 255, 0, 200}},
      {"partial alpha, depth 2", 2, {255, 77}, {255, 77}},
      {"partial alpha, depth 1", 1, {128}, {128}},
      {"one transparent entry", 8, {255, 0}, {255, 0}},
      {"every entry opaque", 8, {255, 255, 255, 255}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Depth 1 allows only two palette entries. The % entries below keeps indices in range: at
    // depth 1, 2 % 2 gives 0.
    const int entries = c.Depth == 1 ? 2 : 4;
    const int last = entries - 1;
    Bytes palette = {10, 20, 30, 200, 100, 0, 0, 0, 255, 255, 255, 255};
    palette.resize(static_cast<std::size_t>(3 * entries));
    const Bytes png = pngtest::PngBuilder()
                          .Header(4, 2, c.Depth, 3)
                          .Chunk("PLTE", palette)
                          .Chunk("tRNS", c.Trns)
                          .Image(pngtest::NoneFilteredRows(
                              {PackedRow({0, 1 % entries, 2 % entries, last}, c.Depth),
                               PackedRow({last, 2 % entries, 1 % entries, 0}, c.Depth)}))
                          .End()
                          .Data();
    gldpng::TGLDPNG graphic;
    TMemoryStream in(png);
    graphic.LoadFromStream(in);
    TMemoryStream out;
    graphic.SaveToStream(out);
    const Bytes saved = out.Bytes();
    // Colour type 3: the saved file must still be a palette image.
    EXPECT_EQ(ChunkData(saved, "IHDR")[9], 3);
    EXPECT_EQ(ChunkData(saved, "tRNS"), c.SavedTrns);
    // Both files must decode in libpng to the same RGBA, alpha included.
    EXPECT_TRUE(pngtest::DecodeWithLibpng(saved).Pixels == pngtest::DecodeWithLibpng(png).Pixels);
  }
}

// 5-5-5 pixels widen every channel alike: white is saved as white, the colour the bitmap
// itself reports.
TEST(PngWriter, FiveBitChannelsWidenAlike) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(framework::pf15bit);
  bitmap.SetSize(3, 1);
  // 0x7FFF has all three 5-bit channels at 31, so it must come out as 255,255,255.
  bitmap.SetPixelValue(0, 0, 0x7FFF);
  bitmap.SetPixelValue(1, 0, 0x03E0);  // green alone
  // Each channel of 0x2D6B is 11, which widens to 88|2 = 90. It is checked only against the colour
  // the bitmap reports.
  bitmap.SetPixelValue(2, 0, 0x2D6B);
  const Bytes png = WriteWith(bitmap, [](TGLDPNGWriteStream&) {});
  const pngtest::Rgba decoded = pngtest::DecodeWithLibpng(png);
  EXPECT_EQ(Bytes(decoded.Pixels.begin(), decoded.Pixels.begin() + 8),
            (Bytes{255, 255, 255, 255, 0, 255, 0, 255}));
  for (int x = 0; x < 3; ++x) {
    SCOPED_TRACE(x);
    const TColor c = bitmap.Pixel(x, 0);
    const auto* p = &decoded.Pixels[static_cast<std::size_t>(4 * x)];
    EXPECT_EQ(framework::RGB(p[0], p[1], p[2]), c);
  }
}

}  // namespace

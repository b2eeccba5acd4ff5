// The reader's rules on hand-built datastreams.
#include <gtest/gtest.h>

#include <filesystem>

#include "framework/Streams.h"
#include "png/GLDPNGStream.h"
#include "tests/ScratchFolder.h"
#include "tests/png/PngTestSupport.h"

namespace {

using framework::TBitmap;
using framework::TMemoryStream;
using gldpng::EGLDPNG;
using gldpng::TGLDPNGReadStream;
using pngtest::Bytes;
using pngtest::PngBuilder;

// A 2x2 8-bit RGB image: red, green / blue, white.
const Bytes kRgbRows =
    pngtest::NoneFilteredRows({{255, 0, 0, 0, 255, 0}, {0, 0, 255, 255, 255, 255}});

// Keeps the reader alive beside its bitmaps so tests can read its properties after Run; Decode
// points the reader's AlphaBitmap at Mask.
struct Result {
  TBitmap Bitmap;
  TBitmap Mask;
  TGLDPNGReadStream Reader;
};

void Decode(const Bytes& png, Result& r) {
  // Each decode reads the datastream from the start of a fresh memory stream; any exception from
  // Run reaches the caller.
  TMemoryStream stream(png);
  r.Reader.AlphaBitmap = &r.Mask;
  r.Reader.Run(&r.Bitmap, stream);
}

// Returns the EGLDPNG message, or an empty string when decoding ended without one; other
// exceptions are not caught.
std::string ErrorOf(const Bytes& png) {
  Result r;
  try {
    Decode(png, r);
  } catch (const EGLDPNG& e) {
    return e.Message();
  }
  return "";
}

// An RGB image with a tweak in its header or chunk sequence decodes to the same four pixels.
struct LenientCase {
  const char* Name;
  Bytes Png;
};

// Each case differs from the regular image by one deviation and must still give a 24-bit bitmap
// with the same four pixels; compression and filter method 1 load here, while 2 fails in the next
// test.
TEST(PngReader, LenientInputsDecodeLikeTheRegularImage) {
  const LenientCase cases[] = {
      {"regular", PngBuilder().Header(2, 2, 8, 2).Image(kRgbRows).End().Data()},
      {"wrong CRC", PngBuilder()
                        .Header(2, 2, 8, 2)
                        .Chunk("IDAT", pngtest::Compress(kRgbRows), false)
                        .End()
                        .Data()},
      {"unknown critical chunk",
       PngBuilder().Header(2, 2, 8, 2).Chunk("ABCD", {1, 2, 3}).Image(kRgbRows).End().Data()},
      {"compression method 1", PngBuilder().Header(2, 2, 8, 2, 0, 1).Image(kRgbRows).End().Data()},
      {"filter method 1", PngBuilder().Header(2, 2, 8, 2, 0, 0, 1).Image(kRgbRows).End().Data()},
      {"colour type 10", PngBuilder().Header(2, 2, 8, 10).Image(kRgbRows).End().Data()},
      {"one-byte IDATs", PngBuilder().Header(2, 2, 8, 2).ImageSplit(kRgbRows, 1).End().Data()},
      {"empty first IDAT",
       PngBuilder().Header(2, 2, 8, 2).Chunk("IDAT", {}).Image(kRgbRows).End().Data()},
      {"no IEND", PngBuilder().Header(2, 2, 8, 2).Image(kRgbRows).Data()},
  };
  for (const LenientCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Result r;
    ASSERT_NO_THROW(Decode(c.Png, r));
    // ASSERT, so a wrong format stops the case before Pixel reads.
    ASSERT_EQ(r.Bitmap.PixelFormat(), framework::pf24bit);
    EXPECT_EQ(r.Bitmap.Pixel(0, 0), framework::RGB(255, 0, 0));
    EXPECT_EQ(r.Bitmap.Pixel(1, 0), framework::RGB(0, 255, 0));
    EXPECT_EQ(r.Bitmap.Pixel(0, 1), framework::RGB(0, 0, 255));
    EXPECT_EQ(r.Bitmap.Pixel(1, 1), framework::RGB(255, 255, 255));
  }
}

// Name for the trace, the datastream, and the exact message it must raise.
struct ErrorCase {
  const char* Name;
  Bytes Png;
  const char* Message;
};

// Messages are compared character for character, capitals included, so "Bitdepth" and "BitDepth"
// are different expectations here.
TEST(PngReader, FailuresRaiseTheirMessages) {
  // One gray row of one byte; the header cases fail before its size matters.
  const Bytes gray1 = pngtest::NoneFilteredRows({{0x80}});
  const ErrorCase cases[] = {
      {"signature", PngBuilder(false).Chunk("XXXX", {0, 0, 0, 0}).Data(),
       "PNG LoadStream: Not PNG Format"},
      {"two IHDR", PngBuilder().Header(1, 1, 1, 0).Header(1, 1, 1, 0).Data(),
       "Read Header(PNG): appear two IHDR"},
      {"colour type 5", PngBuilder().Header(1, 1, 8, 5).Data(),
       "Read Header(PNG): Error ColorType"},
      {"compression 2", PngBuilder().Header(1, 1, 8, 0, 0, 2).Data(),
       "Read Header(PNG): not support Compression"},
      {"filter 2", PngBuilder().Header(1, 1, 8, 0, 0, 0, 2).Data(),
       "Read Header(PNG): not supprt Filter"},
      {"interlace 2", PngBuilder().Header(1, 1, 8, 0, 2).Data(),
       "Read Header(PNG): not interlace type"},
      {"gray depth 3", PngBuilder().Header(1, 1, 3, 0).Image(gray1).Data(),
       "Read Header(PNG): Error Bitdepth"},
      {"gray+alpha depth 4", PngBuilder().Header(1, 1, 4, 4).Image(gray1).Data(),
       "Read Header(PNG): not Use AlphaChannel"},
      {"gray+alpha depth 3", PngBuilder().Header(1, 1, 3, 4).Image(gray1).Data(),
       "Read Header(PNG): Error Bitdepth"},
      {"RGB depth 4", PngBuilder().Header(1, 1, 4, 2).Image(gray1).Data(),
       "Read Header(PNG): Error BitDepth"},
      {"palette depth 16", PngBuilder().Header(1, 1, 16, 3).Image(gray1).Data(),
       "Read Header(PNG): Error BitDepth"},
      {"bad filter byte", PngBuilder().Header(1, 1, 8, 0).Image({7, 1}).Data(),
       "Read Image (PNG): Read Error"},
      {"data cut short",
       PngBuilder()
           .Header(2, 2, 8, 2)
           .Image(Bytes(kRgbRows.begin(), kRgbRows.end() - 3))
           .End()
           .Data(),
       "Read Image (PNG): Read Error"},
      {"empty IDAT inside image data",
       [] {
         const Bytes z = pngtest::Compress(kRgbRows);
         return PngBuilder()
             .Header(2, 2, 8, 2)
             .Chunk("IDAT", Bytes(z.begin(), z.begin() + 4))
             .Chunk("IDAT", {})
             .Chunk("IDAT", Bytes(z.begin() + 4, z.end()))
             .End()
             .Data();
       }(),
       "Read Image (PNG): Read Error"},
      {"text chunk inside image data",
       [] {
         const Bytes z = pngtest::Compress(kRgbRows);
         return PngBuilder()
             .Header(2, 2, 8, 2)
             .Chunk("IDAT", Bytes(z.begin(), z.begin() + 4))
             .Text("Comment", "x")
             .Chunk("IDAT", Bytes(z.begin() + 4, z.end()))
             .End()
             .Data();
       }(),
       "Read Image (PNG): Read Error"},
      {"zero width", PngBuilder().Header(0, 1, 8, 0).Image(gray1).Data(),
       "Read Header(PNG): Error Image Size"},
      {"zero height", PngBuilder().Header(1, 0, 8, 0).Image(gray1).Data(),
       "Read Header(PNG): Error Image Size"},
      {"width above 2^31", PngBuilder().Header(0x80000000u, 1, 8, 0).Image(gray1).Data(),
       "Read Header(PNG): Error Image Size"},
      {"too large to allocate",
       PngBuilder().Header(0x7FFFFFFF, 0x7FFFFFFF, 16, 6).Image(gray1).Data(),
       "Read Header(PNG): Image too large"},
      {"one huge row", PngBuilder().Header(0x7FFFFFFF, 1, 16, 6).Image(gray1).Data(),
       "Read Header(PNG): Image too large"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ErrorOf(c.Png), c.Message);
  }
}

// Header and end alone load without error, so the depth-4 gray + alpha message in the failure test
// comes from reading image data, not from the header.
TEST(PngReader, GrayAlphaOfDepth4FailsOnlyAtItsImageData) {
  EXPECT_EQ(ErrorOf(PngBuilder().Header(1, 1, 4, 4).End().Data()), "");
}

TEST(PngReader, TwoBitGrayBecomesAFourBitBitmapWithAFourStepRamp) {
  Result r;
  // The row byte 0b00011011 packs the 2-bit values 0, 1, 2, 3, most significant pair first.
  Decode(
      PngBuilder().Header(4, 1, 2, 0).Image(pngtest::NoneFilteredRows({{0b00011011}})).End().Data(),
      r);
  ASSERT_EQ(r.Bitmap.PixelFormat(), framework::pf4bit);
  ASSERT_EQ(r.Bitmap.ColorTable().size(), 4u);
  for (int i = 0; i < 4; ++i) {
    // The ramp 85 × i gives 0, 85, 170 and 255, four levels spread over the whole byte range.
    const auto v = static_cast<std::uint8_t>(85 * i);
    EXPECT_EQ(r.Bitmap.ColorTable()[static_cast<std::size_t>(i)],
              (framework::TRGBQuad{v, v, v, 0}));
    EXPECT_EQ(r.Bitmap.PixelValue(i, 0), static_cast<std::uint32_t>(i));
  }
}

// A 4x1 8-bit palette image with entries black, red, green, blue and the tRNS given.
// A 4x1 palette image; without its end, the data stops right after the image data.
Bytes PaletteImage(const Bytes& trns, bool withEnd = true) {
  PngBuilder b;
  b.Header(4, 1, 8, 3).Chunk("PLTE", {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
  // tRNS, when given, sits between PLTE and the image data; an empty trns leaves the chunk out.
  if (!trns.empty()) b.Chunk("tRNS", trns);
  b.Image(pngtest::NoneFilteredRows({{0, 1, 2, 3}}));
  return withEnd ? b.End().Data() : b.Data();
}

TEST(PngReader, PaletteTransparency) {
  struct Case {
    const char* Name;
    Bytes Trns;
    bool Transparent;
    framework::TColor Color;
    bool Mask;
    Bytes MaskRow;
  };
  // Mask bytes are 255 minus alpha: alphas 255, 0, 128 give 0, 255, 127, and index 3, past the end
  // of tRNS, counts as opaque and gives 0; one fully transparent entry among opaque ones gives a
  // key colour and no mask.
  const Case cases[] = {
      {"one fully transparent entry", {255, 0}, true, 0x1000001, false, {}},
      {"a partly transparent entry", {255, 0, 128}, false, -1, true, {0, 255, 127, 0}},
      {"every entry opaque", {255, 255, 255, 255}, false, -1, true, {0, 0, 0, 0}},
      {"two transparent entries", {0, 0}, false, -1, true, {255, 255, 0, 0}},
  };
  for (const Case& c : cases) {
    // Each case also runs without IEND, so transparency must be settled from the chunks read
    // before the data ends.
    for (const bool withEnd : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (withEnd ? "" : ", no IEND"));
      Result r;
      Decode(PaletteImage(c.Trns, withEnd), r);
      EXPECT_EQ(r.Bitmap.Transparent(), c.Transparent);
      EXPECT_EQ(r.Reader.TransparentColor(), c.Color);
      // The bitmap's key colour is checked only when the bitmap is marked transparent.
      if (c.Transparent) {
        EXPECT_EQ(r.Bitmap.TransparentColor(), c.Color);
      }
      EXPECT_EQ(r.Reader.HasAlpha(), c.Mask);
      // A mask is filled exactly when the reader reports alpha.
      ASSERT_EQ(r.Mask.Empty(), !c.Mask);
      if (c.Mask) {
        EXPECT_EQ(Bytes(r.Mask.ScanLine(0), r.Mask.ScanLine(0) + 4), c.MaskRow);
      }
    }
  }
}

TEST(PngReader, TransparencyIsIgnoredWithAnAlphaChannel) {
  Result r;
  Decode(PngBuilder()
             .Header(1, 1, 8, 6)
             .Chunk("tRNS", pngtest::Be16(0))
             .Image({0, 1, 2, 3, 4})
             .End()
             .Data(),
         r);
  // With an alpha channel the tRNS chunk is ignored: no key colour and no transparent bitmap.
  EXPECT_EQ(r.Reader.TransparentColor(), -1);
  EXPECT_FALSE(r.Bitmap.Transparent());
  EXPECT_TRUE(r.Reader.HasAlpha());
  // Mask = 255 − alpha: the pixel's alpha byte is 4, giving 251.
  EXPECT_EQ(r.Mask.ScanLine(0)[0], 251);
}

TEST(PngReader, SingleColourTransparency) {
  struct Case {
    const char* Name;
    Bytes Png;
    framework::TColor Color;
  };
  // Red 0x1234, green 0x5678, blue 0x9ABC, each as two big-endian bytes.
  Bytes rgb16Trns = pngtest::Be16(0x1234);
  for (const std::uint16_t v : {std::uint16_t{0x5678}, std::uint16_t{0x9ABC}}) {
    const Bytes s = pngtest::Be16(v);
    rgb16Trns.insert(rgb16Trns.end(), s.begin(), s.end());
  }
  // Worked: 1-bit gray 1 is full white; 4-bit gray 2 scales to 2 × 17 = 0x22; the 16-bit RGB key
  // keeps the high bytes 0x12, 0x56, 0x9A with red in the lowest byte, 0x9A5612.
  const Case cases[] = {
      {"1-bit gray, white",
       PngBuilder()
           .Header(8, 1, 1, 0)
           .Chunk("tRNS", pngtest::Be16(1))
           .Image({0, 0x0F})
           .End()
           .Data(),
       0xFFFFFF},
      {"4-bit gray",
       PngBuilder()
           .Header(2, 1, 4, 0)
           .Chunk("tRNS", pngtest::Be16(2))
           .Image({0, 0x12})
           .End()
           .Data(),
       0x222222},
      {"16-bit RGB: high bytes",
       PngBuilder().Header(1, 1, 16, 2).Chunk("tRNS", rgb16Trns).Image(Bytes(7, 0)).End().Data(),
       0x9A5612},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Result r;
    Decode(c.Png, r);
    EXPECT_TRUE(r.Bitmap.Transparent());
    EXPECT_EQ(r.Bitmap.TransparentColor(), c.Color);
    // A single key colour marks the bitmap transparent without filling a mask.
    EXPECT_TRUE(r.Mask.Empty());
  }
}

TEST(PngReader, CommentsCollectWithLineBreaks) {
  Result r;
  Decode(PngBuilder()
             .Header(1, 1, 8, 0)
             .Text("Comment", "a")
             .Text("Software", "x")
             .Text("comment", "y")
             .Text("Comment", "")
             .Text("Comment", "b")
             .Image({0, 0})
             .End()
             .Data(),
         r);
  // Only keywords exactly "Comment", case included, are collected, each text followed by CRLF; the
  // empty one adds a bare CRLF between a and b.
  EXPECT_EQ(r.Reader.Comment(), "a\r\n\r\nb\r\n");
}

TEST(PngReader, HeaderWithoutImageDataLeavesTheBitmap) {
  Result r;
  // A 5 × 5 8-bit bitmap set up first; with no image data it keeps size and format, and tRNS alone
  // does not make it transparent.
  r.Bitmap.SetPixelFormat(framework::pf8bit);
  r.Bitmap.SetSize(5, 5);
  Decode(PngBuilder().Header(1, 1, 8, 0).Chunk("tRNS", pngtest::Be16(0)).End().Data(), r);
  EXPECT_EQ(r.Bitmap.Width(), 5);
  EXPECT_EQ(r.Bitmap.PixelFormat(), framework::pf8bit);
  EXPECT_FALSE(r.Bitmap.Transparent());
}

TEST(PngReader, OnePixelAdam7DecodesFromTheFirstPass) {
  Result r;
  // A 1 × 1 Adam7 image has its only pixel in the first pass, so the data is a single row: filter
  // 0 and three colour bytes.
  Decode(PngBuilder().Header(1, 1, 8, 2, 1).Image({0, 10, 20, 30}).End().Data(), r);
  EXPECT_EQ(r.Bitmap.Pixel(0, 0), framework::RGB(10, 20, 30));
  EXPECT_TRUE(r.Reader.Interlaced());
}

TEST(PngReader, MacBinaryHeaderIsSkipped) {
  const Bytes png = PngBuilder().Header(2, 2, 8, 2).Image(kRgbRows).End().Data();
  // 128 zero bytes before the signature, the size of a MacBinary header.
  Bytes wrapped(128, 0);
  wrapped[1] = 5;  // a file name length, as MacBinary has
  wrapped.insert(wrapped.end(), png.begin(), png.end());
  {
    Result r;
    Decode(wrapped, r);
    EXPECT_TRUE(r.Reader.MacBinarySkipped());
    EXPECT_EQ(r.Bitmap.Pixel(1, 1), framework::RGB(255, 255, 255));
  }
  {
    Result r;
    r.Reader.SkipMacBinary = false;
    // With skipping turned off, the prefix is read where the signature should be and decoding
    // fails.
    EXPECT_THROW(Decode(wrapped, r), EGLDPNG);
  }
  Result plain;
  Decode(png, plain);
  // A plain datastream must not report a skipped header.
  EXPECT_FALSE(plain.Reader.MacBinarySkipped());
}

TEST(PngReader, TheCallersStreamStandsRightAfterTheImage) {
  const Bytes png = PngBuilder().Header(2, 2, 8, 2).Image(kRgbRows).End().Data();
  Bytes data = {1, 2, 3};
  data.insert(data.end(), png.begin(), png.end());
  data.insert(data.end(), {9, 9, 9, 9, 9});
  // Memory and file streams both start at 3 and must end at 3 plus the PNG's length, with the five
  // trailing bytes left unread.
  for (const bool inMemory : {true, false}) {
    SCOPED_TRACE(inMemory ? "memory" : "file");
    const mupak::testing::TScratchFolder folder;
    const std::string path = folder / "after.png";
    TMemoryStream memory(data);
    memory.SaveToFile(path);
    framework::TFileStream file(path, framework::fmOpenRead);
    framework::TStream& stream = inMemory ? static_cast<framework::TStream&>(memory) : file;
    stream.SetPosition(3);
    TBitmap bitmap;
    TGLDPNGReadStream reader;
    reader.Run(&bitmap, stream);
    EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(3 + png.size()));
  }
}

TEST(PngReader, HeaderOnlyReadsTheHeaderChunks) {
  TMemoryStream stream(PngBuilder()
                           .Header(7, 3, 16, 2)
                           .Chunk("gAMA", pngtest::Be32(45455))
                           .Chunk("pHYs", {0, 0, 0, 10, 0, 0, 0, 20, 1})
                           .Image(Bytes(20, 0))
                           .End()
                           .Data());
  TGLDPNGReadStream reader;
  // A null bitmap makes the reader take only the header chunks: size, depth, gamma and physical
  // size are filled without decoding pixels.
  reader.Run(nullptr, stream);
  EXPECT_TRUE(reader.HeaderOnly());
  EXPECT_EQ(reader.Width(), 7);
  EXPECT_EQ(reader.Height(), 3);
  // 16 bits × 3 channels = 48.
  EXPECT_EQ(reader.SourceDepth(), 48);
  // gAMA stores gamma × 100000, so 45455 reads as 0.45455.
  EXPECT_DOUBLE_EQ(reader.Gamma(), 0.45455);
  EXPECT_EQ(reader.PixelsPerUnitX(), 10u);
  EXPECT_EQ(reader.PixelsPerUnitY(), 20u);
  EXPECT_EQ(reader.PixelUnit(), 1);
}

TEST(PngReader, AncillaryChunksReachTheirDestinations) {
  Bytes chrm;
  // Eight values, 1000 to 8000, each as four big-endian bytes.
  for (std::uint32_t i = 1; i <= 8; ++i) {
    const Bytes v = pngtest::Be32(i * 1000);
    chrm.insert(chrm.end(), v.begin(), v.end());
  }
  Result r;
  gldpng::TGLDPNGTime time;
  gldpng::TGLDPNGChromaticities chromaticities{};
  gldpng::TGLDPNGGIFExtension gif{};
  // The reader writes these chunks through the caller's pointers, so the targets must live until
  // Run returns.
  r.Reader.ModifiedTime = &time;
  r.Reader.Chromaticities = &chromaticities;
  r.Reader.GIFExtension = &gif;
  // In tIME, 0x07E8 is the year 2024, and second 60 is kept as given.
  Decode(PngBuilder()
             .Header(1, 1, 8, 2)
             .Chunk("tIME", {0x07, 0xE8, 2, 29, 23, 59, 60})
             .Chunk("cHRM", chrm)
             .Chunk("gIFg", {1, 2, 3, 4})
             .Chunk("sBIT", {5, 6, 5})
             .Chunk("bKGD", {0, 1, 0, 2, 0, 3})
             .Image({0, 1, 2, 3})
             .End()
             .Data(),
         r);
  EXPECT_EQ(time, (gldpng::TGLDPNGTime{2024, 2, 29, 23, 59, 60}));
  EXPECT_EQ(chromaticities[7], 8000u);
  EXPECT_EQ(gif, (gldpng::TGLDPNGGIFExtension{1, 2, 3, 4}));
  // Red in the lowest byte: sBIT 5, 6, 5 gives 0x050605, and bKGD's 16-bit samples 1, 2, 3 give
  // 0x030201.
  EXPECT_EQ(r.Reader.SignificantBits(), 0x050605u);
  EXPECT_EQ(r.Reader.BackgroundColor(), 0x030201);
}

TEST(PngReader, HighColourFromSignificantBits) {
  Result r;
  // With sBIT 5, 6, 5 this turns the 8-bit RGB image into a 5-6-5 high-colour bitmap.
  r.Reader.HighColorFromSBIT = true;
  Decode(
      PngBuilder().Header(1, 1, 8, 2).Chunk("sBIT", {5, 6, 5}).Image({0, 255, 128, 8}).End().Data(),
      r);
  EXPECT_EQ(r.Bitmap.PixelFormat(), framework::pf16bit);
  EXPECT_EQ(r.Reader.SourceDepth(), 16);
  // Each channel cut to its sBIT width: 255 → 31, 128 → 32, 8 → 1, packed with red highest as (31
  // << 11) | (32 << 5) | 1.
  EXPECT_EQ(r.Bitmap.PixelValue(0, 0), (31u << 11) | (32u << 5) | 1u);
}

// A gray + alpha image written with the palette in PLTE and a tpNG chunk marking it.
Bytes KeyedGrayIndexImage() {
  // Two gray + alpha pixels, gray 1 with alpha 0 and gray 0 with alpha 255; PLTE holds two entries
  // for gray levels to map back to.
  return PngBuilder()
      .Header(2, 1, 8, 4)
      .Chunk("tpNG", {'D', 'O', 'R', '3', 1, 1, 0, 0})
      .Chunk("PLTE", {10, 20, 30, 40, 50, 60})
      .Image({0, 1, 0, 0, 255})
      .End()
      .Data();
}

TEST(PngReader, KeyedRowsAndGrayIndexRestore) {
  Result r;
  r.Reader.GrayIndexRestore = true;
  r.Reader.RowKey = "key";
  std::string requested;
  // The request sees the reader's RowKey and may replace it; the replacement is what the row hook
  // then receives.
  r.Reader.OnRowKeyRequest = [&](framework::TObject*, std::string& key) {
    requested = key;
    key = "changed";
  };
  std::vector<std::string> seen;
  r.Reader.OnReadRow = [&](framework::TObject*, std::uint8_t* row, const std::string& key,
                           int number, int bytes) {
    seen.push_back(key + ":" + std::to_string(number) + ":" + std::to_string(bytes));
    row[0] ^= 1;  // undo the "encryption" of the first index
  };
  Decode(KeyedGrayIndexImage(), r);
  EXPECT_EQ(requested, "key");
  // One row, so a single hook call: row 0, 4 bytes, two pixels of two bytes each.
  EXPECT_EQ(seen, std::vector<std::string>{"changed:0:4"});
  // After the hook turns gray 1 into 0, both pixels use palette entry 0, (10, 20, 30); the second
  // pixel's alpha 255 gives mask 0.
  EXPECT_EQ(r.Bitmap.PixelValue(0, 0), 0u);
  EXPECT_EQ(r.Bitmap.Pixel(0, 0), framework::RGB(10, 20, 30));
  EXPECT_EQ(r.Bitmap.Pixel(1, 0), framework::RGB(10, 20, 30));
  EXPECT_EQ(r.Mask.ScanLine(0)[1], 0);
}

TEST(PngReader, WithoutRestoreGrayIndicesStayGray) {
  Result r;
  Decode(KeyedGrayIndexImage(), r);
  // Without restore the grays stay gray: a 256-entry gray table, and level 1 shows as (1, 1, 1).
  EXPECT_EQ(r.Bitmap.ColorTable().size(), 256u);
  EXPECT_EQ(r.Bitmap.Pixel(0, 0), framework::RGB(1, 1, 1));
}

TEST(PngReader, ProgressRunsFromStartToEnd) {
  Result r;
  std::vector<std::pair<framework::TProgressStage, int>> reports;
  r.Bitmap.OnProgress = [&](framework::TObject*, framework::TProgressStage stage,
                            std::uint8_t percent, bool, const framework::TRect&,
                            const std::string&) { reports.emplace_back(stage, percent); };
  Bytes rows;
  // 40 rows of filter 0 and one gray byte each, enough for several running reports.
  for (int y = 0; y < 40; ++y) rows.insert(rows.end(), {0, static_cast<std::uint8_t>(y)});
  Decode(PngBuilder().Header(1, 40, 8, 0).Image(rows).End().Data(), r);
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports.front(), std::make_pair(framework::psStarting, 0));
  EXPECT_EQ(reports.back(), std::make_pair(framework::psEnding, 100));
  // Every report between the first and the last is psRunning and strictly higher than the one
  // before, so even the first running report exceeds 0.
  for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
    EXPECT_EQ(reports[i].first, framework::psRunning);
    EXPECT_GT(reports[i].second, reports[i - 1].second);
  }
}

TEST(PngReader, ChangeNotificationIsOffDuringTheRunAndRestoredAfterFailure) {
  Result r;
  int changes = 0;
  r.Bitmap.OnChange = [&](framework::TObject*) { ++changes; };
  EXPECT_THROW(
      Decode(
          PngBuilder().Header(2, 2, 8, 2).Image(Bytes(kRgbRows.begin(), kRgbRows.end() - 3)).Data(),
          r),
      EGLDPNG);
  // No change notification fires during the failed run.
  EXPECT_EQ(changes, 0);
  // Notification must be switched back on even though Run threw.
  EXPECT_TRUE(r.Bitmap.NotifyChanges());
}

TEST(PngReader, OversizedTextChunkAtTheEndIsNotAllocated) {
  Bytes png = PngBuilder().Header(2, 2, 8, 2).Image(kRgbRows).Data();
  // A tEXt chunk after the image that claims 0x7FFFFFF0 bytes, of which only "Co" follows.
  const Bytes huge = pngtest::Be32(0x7FFFFFF0);
  png.insert(png.end(), huge.begin(), huge.end());
  png.insert(png.end(), {'t', 'E', 'X', 't', 'C', 'o'});
  Result r;
  // The image still loads with all its pixels despite that claimed length.
  ASSERT_NO_THROW(Decode(png, r));
  EXPECT_EQ(r.Bitmap.Pixel(1, 1), framework::RGB(255, 255, 255));
}

// Each chunk one byte or more shorter than its fields, before the image data: it is passed
// over, and the image decodes as libpng decodes it (libpng warns and goes on).
TEST(PngReader, ChunksTooShortForTheirFieldsArePassedOver) {
  const Bytes grayRows = pngtest::NoneFilteredRows({{0, 255}, {128, 64}});
  const Bytes paletteRows = pngtest::NoneFilteredRows({{0, 1}, {1, 0}});
  struct Case {
    const char* Type;
    int ColorType;
    Bytes Data;
  };
  // Most payloads fall short by one or more bytes: gAMA 3 of 4, pHYs 8 of 9, sBIT 2 of 3 and 3 of
  // 4, RGB bKGD and tRNS 5 of 6, gray bKGD and tRNS 1 of 2, palette bKGD 0 of 1.
  const Case cases[] = {
      {"gAMA", 2, {0, 0, 0xB1}},
      {"pHYs", 2, {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13}},
      {"sBIT", 2, {5, 6}},
      {"sBIT", 6, {8, 8, 8}},
      {"bKGD", 2, {0, 1, 0, 2, 0}},
      {"tRNS", 2, {0, 255, 0, 0, 0}},
      {"tpNG", 2, {'D', 'O', 'R'}},
      {"bKGD", 0, {7}},
      {"tRNS", 0, {0}},
      {"bKGD", 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Type) + " in colour type " + std::to_string(c.ColorType));
    PngBuilder b;
    b.Header(2, 2, 8, c.ColorType);
    // Two palette entries, red and blue, for the indices 0 and 1 used in paletteRows.
    if (c.ColorType == 3) b.Chunk("PLTE", {255, 0, 0, 0, 0, 255});
    b.Chunk(c.Type, c.Data);
    const Bytes rgbaRows =
        pngtest::NoneFilteredRows({{1, 2, 3, 4, 5, 6, 7, 8}, {9, 8, 7, 6, 5, 4, 3, 2}});
    // Rows that fit the colour type: gray rows of 2 bytes, palette indices, RGBA rows of 8 bytes,
    // otherwise the RGB rows.
    const Bytes& rows = c.ColorType == 0   ? grayRows
                        : c.ColorType == 3 ? paletteRows
                        : c.ColorType == 6 ? rgbaRows
                                           : kRgbRows;
    const Bytes png = b.Image(rows).End().Data();
    Result r;
    ASSERT_NO_THROW(Decode(png, r));
    EXPECT_TRUE(pngtest::ToRgba(r.Bitmap, &r.Mask, r.Reader.HasAlpha()).Pixels ==
                pngtest::DecodeWithLibpng(png).Pixels);
    // Each getter keeps its empty value, 0 or -1, because the short chunk was not taken.
    EXPECT_EQ(r.Reader.Gamma(), 0);
    EXPECT_EQ(r.Reader.PixelsPerUnitX(), 0u);
    EXPECT_EQ(r.Reader.SignificantBits(), 0u);
    EXPECT_EQ(r.Reader.BackgroundColor(), -1);
    EXPECT_EQ(r.Reader.TransparentColor(), -1);
  }
}

// The image data's checksum is never compared, so where the chunks split the data cannot
// decide whether the image loads.
TEST(PngReader, AWrongChecksumLoadsHoweverTheDataIsSplit) {
  Bytes z = pngtest::Compress(kRgbRows);
  // Flips the last byte, which belongs to the Adler-32 trailer.
  z.back() ^= 0x5A;
  const auto trailer = static_cast<std::ptrdiff_t>(z.size() - 4);
  const std::pair<const char*, Bytes> cases[] = {
      {"one chunk", PngBuilder().Header(2, 2, 8, 2).Chunk("IDAT", z).End().Data()},
      {"checksum in a chunk of its own", PngBuilder()
                                             .Header(2, 2, 8, 2)
                                             .Chunk("IDAT", Bytes(z.begin(), z.begin() + trailer))
                                             .Chunk("IDAT", Bytes(z.begin() + trailer, z.end()))
                                             .End()
                                             .Data()},
      {"no IEND", PngBuilder().Header(2, 2, 8, 2).Chunk("IDAT", z).Data()},
  };
  for (const auto& [name, png] : cases) {
    SCOPED_TRACE(name);
    Result r;
    ASSERT_NO_THROW(Decode(png, r));
    EXPECT_EQ(r.Bitmap.Pixel(0, 0), framework::RGB(255, 0, 0));
    EXPECT_EQ(r.Bitmap.Pixel(1, 1), framework::RGB(255, 255, 255));
  }
}

// Data that ends, or claims a chunk far longer than itself, before a single row was read is
// no picture: it raises the error of image data cut short instead of loading nothing.
TEST(PngReader, DataEndingBeforeTheFirstRowFails) {
  const Bytes whole = PngBuilder().Header(2, 2, 8, 2).Image(kRgbRows).End().Data();
  const auto prefix = [&](std::size_t n) {
    return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
  };
  // Header, then a chunk length and type, then only 40 zero bytes, far fewer than the length
  // claims.
  const auto withLength = [](std::uint32_t length, const char* type) {
    Bytes png = PngBuilder().Header(2, 2, 8, 2).Data();
    const Bytes l = pngtest::Be32(length);
    png.insert(png.end(), l.begin(), l.end());
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), 40, 0);
    return png;
  };
  // Sizes: 8 is the signature, 33 adds the whole IHDR chunk (4 + 4 + 13 + 4 = 25), 20 stops inside
  // it, and 35 stops two bytes into the next length.
  const std::pair<const char*, Bytes> cases[] = {
      {"signature alone", prefix(8)},
      {"cut inside the header", prefix(20)},
      {"header alone", prefix(33)},
      {"cut inside the next chunk's length", prefix(35)},
      {"text chunk of length 7fffffff", withLength(0x7FFFFFFF, "tEXt")},
      {"unknown chunk of length ffffffff", withLength(0xFFFFFFFF, "abCD")},
      {"image data of length 7fffffff", withLength(0x7FFFFFFF, "IDAT")},
      {"image data of length ffffffff", withLength(0xFFFFFFFF, "IDAT")},
  };
  for (const auto& [name, png] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ErrorOf(png), "Read Image (PNG): Read Error");
  }
  // A complete datastream without image data still loads nothing, quietly.
  EXPECT_EQ(ErrorOf(PngBuilder().Header(2, 2, 8, 2).End().Data()), "");
}

}  // namespace

namespace {

// Inputs the fuzz target kept (and any crash it ever finds): each either decodes or raises
// EGLDPNG; under the sanitizers nothing reads or writes out of bounds.
TEST(PngReader, FuzzFixturesNeverCrash) {
  // DataDir()/fuzz must exist, as directory_iterator throws when it does not.
  const std::filesystem::path dir = pngtest::DataDir() + "/fuzz";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    Result r;
    try {
      // Only EGLDPNG counts as a clean failure; any other exception fails the test.
      Decode(pngtest::ReadFile(entry.path().string()), r);
    } catch (const EGLDPNG&) {
    }
    ++files;
  }
  // Keeps an empty folder from passing without decoding anything.
  EXPECT_GT(files, 0);
}

}  // namespace

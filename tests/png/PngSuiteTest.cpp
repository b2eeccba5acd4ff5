// Every image of the PngSuite against libpng's decoding, and the deliberately broken ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/Streams.h"
#include "png/GLDPNGStream.h"
#include "tests/png/PngTestSupport.h"

namespace {

using pngtest::Bytes;

// One manifest row: the image's file name and whether its third column reads "accept"; any other
// text in that column counts the image as broken.
struct ManifestEntry {
  std::string File;
  bool Accept = false;
};

// Reads the suite's MANIFEST.csv and throws the header line away. Each later line is split on
// commas, and a row is kept only when it has at least ten cells. If the file cannot be opened, the
// stream just fails and the list comes back empty; AreAllPresent then reports it through its file
// and count checks.
std::vector<ManifestEntry> Manifest() {
  std::ifstream in(pngtest::SuiteDir() + "/MANIFEST.csv");
  std::vector<ManifestEntry> entries;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    // Short rows, a blank trailing line among them, are dropped here so that fields[2] is never
    // indexed past the end.
    if (fields.size() < 10) continue;
    entries.push_back({fields[0], fields[2] == "accept"});
  }
  return entries;
}

// Gives the file names whose verdict matches accept, in manifest order, and reads the manifest
// again on every call. The order matters because EveryBrokenFileIsCovered compares whole vectors.
std::vector<std::string> Files(bool accept) {
  std::vector<std::string> files;
  for (const ManifestEntry& e : Manifest()) {
    if (e.Accept == accept) files.push_back(e.File);
  }
  return files;
}

// The suite as kept in the repository: 176 images, 162 a decoder must accept and 14 broken
// ones. A missing, moved or emptied folder fails here rather than leaving the parameterised
// comparisons below with nothing to run.
TEST(PngSuiteFixtures, AreAllPresent) {
  const std::string dir = pngtest::SuiteDir();
  ASSERT_TRUE(std::filesystem::is_regular_file(dir + "/MANIFEST.csv")) << "no manifest in " << dir;
  EXPECT_EQ(Files(true).size(), 162u) << dir;
  EXPECT_EQ(Files(false).size(), 14u) << dir;
  for (const ManifestEntry& e : Manifest()) {
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/" + e.File))
        << e.File << " missing in " << dir;
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/PngSuite.LICENSE")) << dir;
}

struct Decoded {
  framework::TBitmap Bitmap;
  framework::TBitmap Mask;
  bool HasAlpha = false;
};

// The mask is attached before Run so that any alpha the reader decodes lands in out.Mask. HasAlpha
// is read only after Run. Exceptions from the reader pass straight to the caller.
void DecodeOurs(const Bytes& png, Decoded& out) {
  framework::TMemoryStream stream(png);
  gldpng::TGLDPNGReadStream reader;
  reader.AlphaBitmap = &out.Mask;
  reader.Run(&out.Bitmap, stream);
  out.HasAlpha = reader.HasAlpha();
}

// Test name from the file name: everything before the first dot, with each non-alphanumeric
// character turned into '_'. For example, "basn0g01.png" gives "basn0g01". The cast to unsigned
// char keeps isalnum defined for bytes above 127.
std::string NameOf(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.substr(0, info.param.find('.'));
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class ValidSuiteImage : public testing::TestWithParam<std::string> {};

// Compares pixel by pixel so that a failure names the first pixel that differs. The pixel is i/4:
// with width 32 and i = 136 that is pixel 34, so x = 2 and y = 1. A libpng refusal throws outside
// the assertions and fails the test.
TEST_P(ValidSuiteImage, DecodesLikeLibpng) {
  const Bytes png = pngtest::ReadFile(pngtest::SuiteDir() + "/" + GetParam());
  const pngtest::Rgba expected = pngtest::DecodeWithLibpng(png);
  Decoded ours;
  ASSERT_NO_THROW(DecodeOurs(png, ours));
  const pngtest::Rgba actual = pngtest::ToRgba(ours.Bitmap, &ours.Mask, ours.HasAlpha);
  ASSERT_EQ(actual.Width, expected.Width);
  ASSERT_EQ(actual.Height, expected.Height);
  // Both buffers hold 4 × width × height bytes, so once the sizes are asserted equal, walking
  // expected's length never overruns actual.
  for (std::size_t i = 0; i < expected.Pixels.size(); i += 4) {
    const auto x = static_cast<int>(i / 4) % expected.Width,
               y = static_cast<int>(i / 4) / expected.Width;
    ASSERT_EQ(Bytes(actual.Pixels.begin() + static_cast<std::ptrdiff_t>(i),
                    actual.Pixels.begin() + static_cast<std::ptrdiff_t>(i) + 4),
              Bytes(expected.Pixels.begin() + static_cast<std::ptrdiff_t>(i),
                    expected.Pixels.begin() + static_cast<std::ptrdiff_t>(i) + 4))
        << "pixel " << x << "," << y;
  }
}

// Creates one test per accepted manifest file. The list is read when parameters are generated, so
// an empty manifest creates none.
INSTANTIATE_TEST_SUITE_P(PngSuite, ValidSuiteImage, testing::ValuesIn(Files(true)), NameOf);

// What each broken file does under the reader's rules: the message it raises, or "" when the
// lenient rules decode it.
struct BrokenCase {
  const char* File;
  const char* Message;
};

// Listed in manifest order: EveryBrokenFileIsCovered fails on a missing file and on a different
// order alike.
const BrokenCase kBroken[] = {
    {"xc1n0g08.png", "Read Header(PNG): Error ColorType"},
    {"xc9n2c08.png", "Read Header(PNG): Error ColorType"},
    {"xcrn0g04.png", "PNG LoadStream: Not PNG Format"},
    {"xcsn0g01.png", ""},  // wrong IDAT CRC: CRCs are never checked
    {"xd0n2c08.png", "Read Header(PNG): Error BitDepth"},
    {"xd3n2c08.png", "Read Header(PNG): Error BitDepth"},
    {"xd9n2c08.png", "Read Header(PNG): Error BitDepth"},
    {"xdtn0g01.png", ""},  // no IDAT: the bitmap stays as it was
    {"xhdn0g08.png", ""},  // wrong IHDR CRC
    {"xlfn0g04.png", "PNG LoadStream: Not PNG Format"},
    {"xs1n0g01.png", "PNG LoadStream: Not PNG Format"},
    {"xs2n0g01.png", "PNG LoadStream: Not PNG Format"},
    {"xs4n0g01.png", "PNG LoadStream: Not PNG Format"},
    {"xs7n0g01.png", "PNG LoadStream: Not PNG Format"},
};

TEST(BrokenSuiteImage, EveryBrokenFileIsCovered) {
  std::vector<std::string> covered;
  for (const BrokenCase& c : kBroken) covered.emplace_back(c.File);
  EXPECT_EQ(covered, Files(false));
}

TEST(BrokenSuiteImage, RaisesItsMessageOrDecodesLeniently) {
  for (const BrokenCase& c : kBroken) {
    SCOPED_TRACE(c.File);
    Decoded ours;
    const Bytes png = pngtest::ReadFile(pngtest::SuiteDir() + "/" + c.File);
    // An empty message chooses the lenient path, where decoding must not throw at all. A non-empty
    // one requires EGLDPNG with exactly that text; any other exception type escapes the try and
    // fails the test.
    if (*c.Message) {
      try {
        DecodeOurs(png, ours);
        ADD_FAILURE() << "no error";
      } catch (const gldpng::EGLDPNG& e) {
        EXPECT_EQ(e.Message(), c.Message);
      }
    } else {
      EXPECT_NO_THROW(DecodeOurs(png, ours));
    }
  }
}

// Each file with a bad CRC must give the same colours as its intact twin. The mask is left out of
// the comparison, so only the bitmap's pixels and its transparent colour count.
TEST(BrokenSuiteImage, CrcErrorsDecodeToTheIntactImage) {
  for (const auto& [broken, intact] :
       {std::pair{"xcsn0g01.png", "basn0g01.png"}, std::pair{"xhdn0g08.png", "basn0g08.png"}}) {
    Decoded a, b;
    DecodeOurs(pngtest::ReadFile(pngtest::SuiteDir() + "/" + broken), a);
    DecodeOurs(pngtest::ReadFile(pngtest::SuiteDir() + "/" + intact), b);
    EXPECT_EQ(pngtest::ToRgba(a.Bitmap, nullptr, false).Pixels,
              pngtest::ToRgba(b.Bitmap, nullptr, false).Pixels)
        << broken;
  }
}

// The bitmap starts as 3×2, 24-bit, with one marked pixel. A file without IDAT must leave size,
// format and that pixel exactly as they were.
TEST(BrokenSuiteImage, MissingImageDataLeavesTheBitmapAsItWas) {
  Decoded ours;
  ours.Bitmap.SetPixelFormat(framework::pf24bit);
  ours.Bitmap.SetSize(3, 2);
  ours.Bitmap.SetPixel(1, 1, framework::RGB(1, 2, 3));
  DecodeOurs(pngtest::ReadFile(pngtest::SuiteDir() + "/xdtn0g01.png"), ours);
  EXPECT_EQ(ours.Bitmap.Width(), 3);
  EXPECT_EQ(ours.Bitmap.PixelFormat(), framework::pf24bit);
  EXPECT_EQ(ours.Bitmap.Pixel(1, 1), framework::RGB(1, 2, 3));
}

}  // namespace

// The graphic class: loading, saving, form data, assignment, transparency, registration.
#include <gtest/gtest.h>

#include "framework/Clipboard.h"
#include "framework/Picture.h"
#include "framework/Streams.h"
#include "png/GLDPNG.h"
#include "tests/ScratchFolder.h"
#include "tests/png/PngTestSupport.h"

namespace {

using framework::TBitmap;
using framework::TMemoryStream;
using gldpng::TGLDPNG;
using pngtest::Bytes;
using pngtest::PngBuilder;

// A 2x1 RGBA image (colour type 6, 8 bits). After filter byte 0, pixel one is (10,20,30) with
// alpha 255 and pixel two is (40,50,60) with alpha 0.
Bytes RgbaPng() {
  return PngBuilder().Header(2, 1, 8, 6).Image({0, 10, 20, 30, 255, 40, 50, 60, 0}).End().Data();
}

// A 2x1 palette image (colour type 3) with entries (1,2,3) and (4,5,6). tRNS leaves entry 0 opaque
// and makes entry 1 fully transparent, and the row uses index 0, then 1.
Bytes PaletteWithTransparentEntry() {
  return PngBuilder()
      .Header(2, 1, 8, 3)
      .Chunk("PLTE", {1, 2, 3, 4, 5, 6})
      .Chunk("tRNS", {255, 0})
      .Image({0, 0, 1})
      .End()
      .Data();
}

void Load(TGLDPNG& png, const Bytes& data) {
  TMemoryStream stream(data);
  png.LoadFromStream(stream);
}

TEST(GLDPNG, Defaults) {
  TGLDPNG png;
  EXPECT_EQ(png.IDATSize, 32768);
  EXPECT_EQ(png.CompressionLevel, -1);
  EXPECT_EQ(png.FilterType, 1);
  EXPECT_DOUBLE_EQ(png.Gamma, 0.45455);
  EXPECT_EQ(png.BackgroundColor, -1);
  EXPECT_EQ(png.TransparentColor, -1);
  EXPECT_TRUE(png.SkipMacBinary);
  EXPECT_TRUE(png.StampCurrentTime);
  EXPECT_GE(png.ModifiedTime.Year, 2020);
  EXPECT_TRUE(png.Empty());
}

TEST(GLDPNG, LoadingRgbaFillsTheMaskAndDrawsWithoutBlending) {
  TGLDPNG png;
  Load(png, RgbaPng());
  EXPECT_TRUE(png.HasAlpha);
  EXPECT_EQ(png.BitDepth, 24);
  // The mask is the inverse of the PNG alpha. The opaque first pixel reads 0, and the transparent
  // second pixel reads 255.
  EXPECT_EQ(png.AlphaBitmap().ScanLine(0)[0], 0);
  EXPECT_EQ(png.AlphaBitmap().ScanLine(0)[1], 255);
  TBitmap target;
  target.SetPixelFormat(framework::pf24bit);
  target.SetSize(4, 2);
  target.Canvas().StretchDraw({0, 0, 4, 2}, png);
  EXPECT_EQ(target.Pixel(0, 0), framework::RGB(10, 20, 30));
  EXPECT_EQ(target.Pixel(3, 1),
            framework::RGB(40, 50, 60));  // fully transparent, drawn all the same
}

// A single fully transparent palette entry becomes a transparent colour on both the graphic and
// its bitmap, not an alpha mask.
TEST(GLDPNG, OneTransparentPaletteEntryMakesGraphicAndBitmapTransparent) {
  TGLDPNG png;
  Load(png, PaletteWithTransparentEntry());
  EXPECT_TRUE(png.Transparent());
  EXPECT_TRUE(png.Bitmap().Transparent());
  EXPECT_EQ(png.TransparentColor, 0x1000001);
  EXPECT_EQ(png.Bitmap().TransparentColor(), 0x1000001);
  EXPECT_FALSE(png.HasAlpha);
  TBitmap target;
  target.SetPixelFormat(framework::pf24bit);
  target.SetSize(2, 1);
  target.SetPixel(1, 0, framework::RGB(99, 99, 99));
  target.Canvas().Draw(0, 0, png);
  EXPECT_EQ(target.Pixel(0, 0), framework::RGB(1, 2, 3));
  EXPECT_EQ(target.Pixel(1, 0), framework::RGB(99, 99, 99));  // the transparent index is left out
}

// During a load the graphic's OnProgress stands in for the bitmap's own handler. The bitmap's
// handler is put back afterwards, even when the load throws on the three bad bytes.
TEST(GLDPNG, ProgressHandlerIsLentAndReturned) {
  TGLDPNG png;
  int reports = 0;
  bool own = false;
  png.Bitmap().OnProgress = [&](framework::TObject*, framework::TProgressStage, std::uint8_t, bool,
                                const framework::TRect&, const std::string&) { own = true; };
  png.OnProgress = [&](framework::TObject*, framework::TProgressStage, std::uint8_t, bool,
                       const framework::TRect&, const std::string&) { ++reports; };
  Load(png, RgbaPng());
  EXPECT_GT(reports, 0);
  EXPECT_FALSE(own);
  EXPECT_THROW(Load(png, {1, 2, 3}), gldpng::EGLDPNG);
  // Calling the bitmap's Progress directly shows which handler it now holds.
  png.Bitmap().Progress(nullptr, framework::psRunning, 1, false, {}, "");
  EXPECT_TRUE(own);  // restored after the failed load too
}

// Interlacing, the comment, gamma and the inverted alpha mask all survive a save and reload. The
// comment gains a CR LF on the way.
TEST(GLDPNG, SaveAndLoadRoundTrip) {
  TGLDPNG png;
  Load(png, RgbaPng());
  png.Comment = "note";
  png.Gamma = 0.45455;  // the loaded file had no gAMA
  png.Interlaced = true;
  TMemoryStream stream;
  png.SaveToStream(stream);
  stream.SetPosition(0);
  TGLDPNG back;
  back.LoadFromStream(stream);
  EXPECT_TRUE(back.HasAlpha);
  EXPECT_TRUE(back.Interlaced);
  EXPECT_EQ(back.Comment, "note\r\n");
  EXPECT_DOUBLE_EQ(back.Gamma, 0.45455);
  EXPECT_EQ(back.Bitmap().Pixel(1, 0), framework::RGB(40, 50, 60));
  EXPECT_EQ(back.AlphaBitmap().ScanLine(0)[1], 255);
}

// IDATSize must lie within 256 to 100000, both ends included. A value outside that range throws
// before any byte reaches the stream.
TEST(GLDPNG, IdatSizeIsCheckedBeforeAnythingIsWritten) {
  TGLDPNG png;
  Load(png, RgbaPng());
  for (const int size : {255, 100001}) {
    png.IDATSize = size;
    TMemoryStream stream;
    EXPECT_THROW(png.SaveToStream(stream), gldpng::EGLDPNG);
    EXPECT_EQ(stream.Size(), 0);
  }
  for (const int size : {256, 100000}) {
    png.IDATSize = size;
    TMemoryStream stream;
    EXPECT_NO_THROW(png.SaveToStream(stream));
  }
}

// Registration lets SetFormData rebuild a TGLDPNG from its class name. Form data is the name's
// length, 7, then its letters, so the PNG signature begins at offset 8.
TEST(GLDPNG, FormDataHoldsTheClassNameAndThePng) {
  gldpng::TGLDPNGRegistration registration;
  framework::TPicture picture;
  picture.SetGraphic(std::make_unique<TGLDPNG>());
  const Bytes empty = picture.FormData();
  EXPECT_EQ(empty, (Bytes{7, 'T', 'G', 'L', 'D', 'P', 'N', 'G'}));
  Load(static_cast<TGLDPNG&>(*picture.Graphic()), PaletteWithTransparentEntry());
  const Bytes data = picture.FormData();
  EXPECT_EQ(Bytes(data.begin() + 8, data.begin() + 12), (Bytes{137, 'P', 'N', 'G'}));
  framework::TPicture back;
  back.SetFormData(data);
  auto* png = dynamic_cast<TGLDPNG*>(back.Graphic());
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->Width(), 2);
  EXPECT_TRUE(png->Transparent());
}

// While ExternalBitmap is set, a load fills it instead of the internal bitmap, and Width reports
// its size. Assigning a bitmap clears the pointer and fills the internal bitmap instead.
TEST(GLDPNG, ExternalBitmapReceivesTheLoadUntilAnAssignmentForgetsIt) {
  TGLDPNG png;
  TBitmap external;
  png.ExternalBitmap = &external;
  Load(png, RgbaPng());
  EXPECT_EQ(external.Width(), 2);
  EXPECT_TRUE(png.Bitmap().Empty());
  EXPECT_EQ(png.Width(), 2);
  TBitmap other;
  other.SetPixelFormat(framework::pf24bit);
  other.SetSize(5, 5);
  png.Assign(other);
  EXPECT_EQ(png.ExternalBitmap, nullptr);
  EXPECT_EQ(png.Width(), 5);
  EXPECT_EQ(png.Bitmap().Width(), 5);
}

// Assign copies the image, FilterType and the transparent colour, but GIFExtension comes out at
// its default. bitmap.Assign goes through the graphic's AssignTo, and assigning a TPicture to the
// graphic throws.
TEST(GLDPNG, AssignFromAnotherPngCopiesImageAndSettings) {
  TGLDPNG source;
  Load(source, PaletteWithTransparentEntry());
  source.FilterType = 0;
  source.GIFExtension = {1, 2, 3, 4};
  TGLDPNG copy;
  copy.Assign(source);
  EXPECT_EQ(copy.FilterType, 0);
  EXPECT_EQ(copy.TransparentColor, 0x1000001);
  EXPECT_EQ(copy.GIFExtension, (gldpng::TGLDPNGGIFExtension{}));
  EXPECT_TRUE(copy.Transparent());
  EXPECT_EQ(copy.Bitmap().Pixel(0, 0), framework::RGB(1, 2, 3));
  TBitmap bitmap;
  bitmap.Assign(copy);  // through AssignTo
  EXPECT_EQ(bitmap.Width(), 2);
  framework::TPicture notAGraphic;
  EXPECT_THROW(copy.Assign(notAGraphic), framework::EAssignError);
}

// OnChange fires once even though there is no image to resize, and the graphic stays empty.
TEST(GLDPNG, SetWidthOnAnEmptyGraphicStillSignalsAChange) {
  TGLDPNG png;
  int changes = 0;
  png.OnChange = [&](framework::TObject*) { ++changes; };
  png.SetWidth(10);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(png.Empty());
}

// The image goes to the clipboard as CF_DIB. Reading it back clears ExternalBitmap, as Assign
// does, and restores the palette colour.
TEST(GLDPNG, ClipboardRoundTrip) {
  TGLDPNG png;
  Load(png, PaletteWithTransparentEntry());
  framework::Clipboard().Assign(png);
  EXPECT_TRUE(framework::Clipboard().HasFormat(framework::CF_DIB));
  TGLDPNG back;
  TBitmap external;
  back.ExternalBitmap = &external;
  framework::Clipboard().AssignTo(back);
  EXPECT_EQ(back.ExternalBitmap, nullptr);
  EXPECT_EQ(back.Bitmap().Pixel(0, 0), framework::RGB(1, 2, 3));
}

// The registration object registers the format for its scope and removes it on destruction. A
// second RegisterGLDPNG must not add a second entry.
TEST(GLDPNG, RegistrationOnceAndUndone) {
  {
    gldpng::TGLDPNGRegistration registration;
    gldpng::RegisterGLDPNG();  // a second initialisation changes nothing
    int count = 0;
    for (const auto& format : framework::RegisteredFileFormats()) {
      if (format.GraphicClass.ClassName == "TGLDPNG") {
        ++count;
        EXPECT_EQ(format.Description, "PNG Format");
      }
    }
    EXPECT_EQ(count, 1);
    ASSERT_TRUE(framework::GraphicClassOfExtension("png"));
    const mupak::testing::TScratchFolder folder;
    const std::string path = folder / "picture.png";
    TMemoryStream(RgbaPng()).SaveToFile(path);
    framework::TPicture picture;
    // LoadFromFile picks the graphic class from the .png extension, which works only while the
    // registration is alive.
    picture.LoadFromFile(path);
    EXPECT_EQ(picture.Graphic()->ClassName(), "TGLDPNG");
  }
  EXPECT_FALSE(framework::GraphicClassOfExtension("PNG"));
  EXPECT_FALSE(framework::GraphicClassOfName("TGLDPNG"));
}

}  // namespace

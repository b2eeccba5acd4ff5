// TGLDPNG: PNG as a picture format of the framework. The image is a bitmap plus an optional
// 8-bit mask (255 minus alpha); loading and saving go through the PNG reader and writer.
#pragma once

#include <memory>
#include <string>

#include "framework/Bitmap.h"
#include "framework/Graphics.h"
#include "png/GLDPNGStream.h"

namespace gldpng {

class TGLDPNG : public framework::TGraphic {
 public:
  TGLDPNG();
  ~TGLDPNG() override;
  std::string ClassName() const override { return "TGLDPNG"; }
  // The class as the picture-format registry knows it (name and virtual constructor).
  static framework::TGraphicClass GraphicClass();

  int IDATSize = 32768;
  int CompressionLevel = -1;
  std::uint8_t FilterType = 1;
  bool Interlaced = false;
  bool Grayscale = false;
  framework::TBitmap* ExternalAlphaBitmap = nullptr;
  framework::TBitmap* ExternalBitmap = nullptr;
  bool HasAlpha = false;
  int BitDepth = 0;
  framework::TColor BackgroundColor = -1;
  framework::TColor TransparentColor = -1;
  std::string Comment;
  double Gamma = 0.45455;
  std::string RowKey;
  std::uint32_t SignificantBits = 0;
  int PixelUnit = 0;
  int PixelsPerUnitX = 0;
  int PixelsPerUnitY = 0;
  bool SkipMacBinary = true;
  bool StampCurrentTime = true;
  TGLDPNGTime ModifiedTime;
  TGLDPNGChromaticities Chromaticities{};
  TGLDPNGGIFExtension GIFExtension{};
  bool HighColorFromSBIT = false;
  TGLDRowKeyRequestEvent OnRowKeyRequest;
  TGLDRowEvent OnWriteRow;
  TGLDRowEvent OnReadRow;

  framework::TBitmap& Bitmap() { return *bitmap_; }
  framework::TBitmap& AlphaBitmap() { return *alphaBitmap_; }
  // ExternalBitmap when set, else Bitmap; likewise for the mask.
  framework::TBitmap& CurrentBitmap() const { return ExternalBitmap ? *ExternalBitmap : *bitmap_; }
  framework::TBitmap& CurrentAlphaBitmap() const {
    return ExternalAlphaBitmap ? *ExternalAlphaBitmap : *alphaBitmap_;
  }

  void Assign(const framework::TPersistent& source) override;
  void Draw(framework::TCanvas& canvas, const framework::TRect& rect) override;
  void LoadFromStream(framework::TStream& stream) override;
  void SaveToStream(framework::TStream& stream) override;
  void LoadFromClipboardFormat(framework::TClipboardFormat format,
                               const framework::TClipboardData& data,
                               const framework::TPalette& palette) override;
  void SaveToClipboardFormat(framework::TClipboardFormat& format, framework::TClipboardData& data,
                             framework::TPalette& palette) override;
  void ReadData(framework::TStream& stream) override;
  void WriteData(framework::TStream& stream) override;

 protected:
  void AssignTo(framework::TPersistent& dest) const override;
  bool GetEmpty() const override { return CurrentBitmap().Empty(); }
  int GetWidth() const override { return CurrentBitmap().Width(); }
  int GetHeight() const override { return CurrentBitmap().Height(); }
  framework::TPalette GetPalette() const override { return CurrentBitmap().Palette(); }
  void DoSetWidth(int value) override;
  void DoSetHeight(int value) override;
  void DoSetPalette(const framework::TPalette& value) override;
  void DoSetTransparent(bool value) override;

 private:
  void CopyResults(const TGLDPNGReadStream& reader, bool withInterlace);
  void PrepareWriter(TGLDPNGWriteStream& writer, bool withMask);
  void SynchronizeTransparency(const framework::TBitmap& bitmap);

  std::unique_ptr<framework::TBitmap> bitmap_;
  std::unique_ptr<framework::TBitmap> alphaBitmap_;
  bool synchronizing_ = false;
};

// Adds "PNG" / "PNG Format" to the picture formats (once, however often it is called), and
// takes it away again.
void RegisterGLDPNG();
void UnregisterGLDPNG();

// Registers PNG for as long as it lives; the program keeps one from start to end.
class TGLDPNGRegistration {
 public:
  TGLDPNGRegistration() { RegisterGLDPNG(); }
  ~TGLDPNGRegistration() { UnregisterGLDPNG(); }
  TGLDPNGRegistration(const TGLDPNGRegistration&) = delete;
  TGLDPNGRegistration& operator=(const TGLDPNGRegistration&) = delete;
};

}  // namespace gldpng

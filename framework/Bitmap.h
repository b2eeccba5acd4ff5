// A device-independent bitmap: rows addressed by index (row 0 at the top) with the padded
// stride of a DIB, a colour table of up to 256 entries, a transparent colour, and a canvas to
// draw on.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "framework/Graphics.h"

namespace framework {

enum TPixelFormat {
  pfDevice,
  pf1bit,
  pf4bit,
  pf8bit,
  pf15bit,
  pf16bit,
  pf24bit,
  pf32bit,
  pfCustom
};
enum TTransparentMode { tmAuto, tmFixed };

int BitsPerPixel(TPixelFormat format);
// Bytes of one DIB row: rounded up to a multiple of four; -1 when it would not fit an int.
std::int64_t DibStride(std::int64_t width, int bitsPerPixel);

class TBitmap;

// Draws on a bitmap.
class TCanvas {
 public:
  explicit TCanvas(TBitmap& target) : target_(target) {}
  // Draws graphic scaled into rect; a transparent bitmap leaves its transparent colour out.
  void StretchDraw(const TRect& rect, TGraphic& graphic);
  void Draw(int x, int y, TGraphic& graphic);
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);
  TBitmap& Target() { return target_; }

 private:
  TBitmap& target_;
};

class TBitmap : public TGraphic {
 public:
  TBitmap();
  ~TBitmap() override;
  std::string ClassName() const override { return "TBitmap"; }

  TPixelFormat PixelFormat() const { return pixelFormat_; }
  // Changes the layout; the picture is kept as far as the new format can hold it.
  void SetPixelFormat(TPixelFormat format);
  void SetSize(int width, int height);
  int Stride() const { return stride_; }
  std::uint8_t* ScanLine(int row);
  const std::uint8_t* ScanLine(int row) const;

  // The colour table (DIB order blue, green, red, reserved); at most 256 entries are kept.
  const TPalette& ColorTable() const { return colorTable_; }

  // Clears the picture: no size, no colour table, not transparent.
  void Clear();

  TColor TransparentColor() const;
  void SetTransparentColor(TColor color);
  TTransparentMode TransparentMode() const { return transparentMode_; }
  void SetTransparentMode(TTransparentMode mode);

  // OnChange is called only while notification is on (the default).
  bool NotifyChanges() const { return notifyChanges_; }
  void SetNotifyChanges(bool on) { notifyChanges_ = on; }
  void Changed(TObject* sender) override;

  // A pixel as a colour (palette formats give the table's colour), and set by colour (palette
  // formats take the nearest entry).
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);
  // The raw value of a pixel: index for palette formats, the packed word or 0x00RRGGBB otherwise.
  std::uint32_t PixelValue(int x, int y) const;
  void SetPixelValue(int x, int y, std::uint32_t value);
  int NearestPaletteIndex(TColor color) const;

  TCanvas& Canvas() { return canvas_; }

  void Assign(const TPersistent& source) override;
  void Draw(TCanvas& canvas, const TRect& rect) override;
  // A BMP file ("BM" header followed by a packed DIB).
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  void LoadFromClipboardFormat(TClipboardFormat format, const TClipboardData& data,
                               const TPalette& palette) override;
  void SaveToClipboardFormat(TClipboardFormat& format, TClipboardData& data,
                             TPalette& palette) override;

  // A packed DIB (header, colour table, rows bottom-up), and back.
  std::vector<std::uint8_t> ToPackedDib() const;
  void FromPackedDib(const std::uint8_t* data, std::size_t size);

 protected:
  bool GetEmpty() const override { return width_ == 0 || height_ == 0; }
  int GetWidth() const override { return width_; }
  int GetHeight() const override { return height_; }
  TPalette GetPalette() const override { return colorTable_; }
  void DoSetWidth(int value) override { SetSize(value, height_); }
  void DoSetHeight(int value) override { SetSize(width_, value); }
  void DoSetPalette(const TPalette& value) override;

 private:
  struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  using Pixels = std::unique_ptr<std::uint8_t, FreeDeleter>;
  static Pixels Allocate(std::int64_t stride, int height);
  void Relayout(TPixelFormat format, int width, int height);

  TPixelFormat pixelFormat_ = pfDevice;
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  Pixels bits_;
  TPalette colorTable_;
  TColor transparentColor_ = clDefault;
  TTransparentMode transparentMode_ = tmAuto;
  bool notifyChanges_ = true;
  TCanvas canvas_{*this};
};

}  // namespace framework

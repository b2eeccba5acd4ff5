// The graphic base class and the types shared by every graphic: colours, rectangles, palettes,
// the change and progress events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Classes.h"
#include "framework/Exceptions.h"

namespace framework {

class TStream;
class TCanvas;

// 0x00BBGGRR; with kPaletteIndexFlag set, the low byte is a palette index instead.
using TColor = std::int32_t;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor kPaletteIndexFlag = 0x1000000;

constexpr TColor RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<TColor>(r | (g << 8) | (b << 16));
}
constexpr std::uint8_t GetRValue(TColor c) {
  return static_cast<std::uint8_t>(c);
}
constexpr std::uint8_t GetGValue(TColor c) {
  return static_cast<std::uint8_t>(c >> 8);
}
constexpr std::uint8_t GetBValue(TColor c) {
  return static_cast<std::uint8_t>(c >> 16);
}
constexpr bool IsPaletteIndex(TColor c) {
  return (c & 0x7F000000) == kPaletteIndexFlag;
}

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};

// One colour-table entry, laid out as in a device-independent bitmap.
struct TRGBQuad {
  std::uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
  bool operator==(const TRGBQuad&) const = default;
};
using TPalette = std::vector<TRGBQuad>;  // up to 256 entries; empty means none
constexpr int kMaxPaletteEntries = 256;

enum TProgressStage { psStarting, psRunning, psEnding };

using TNotifyEvent = std::function<void(TObject* sender)>;
using TProgressEvent =
    std::function<void(TObject* sender, TProgressStage stage, std::uint8_t percentDone,
                       bool redrawNow, const TRect& rect, const std::string& msg)>;

// A graphic too large for memory.
class EOutOfResources : public Exception {
  using Exception::Exception;
};
class EInvalidGraphic : public Exception {
  using Exception::Exception;
};
class EInvalidGraphicOperation : public Exception {
  using Exception::Exception;
};

// A clipboard format and its data, as graphics exchange them with the clipboard.
using TClipboardFormat = std::uint16_t;
constexpr TClipboardFormat CF_BITMAP = 2;
constexpr TClipboardFormat CF_DIB = 8;
using TClipboardData = std::shared_ptr<const std::vector<std::uint8_t>>;

// The base of every picture format: size, palette, transparency, drawing, streams, the
// clipboard, form streaming and the change and progress events.
class TGraphic : public TPersistent {
 public:
  TGraphic() = default;
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;

  bool Empty() const { return GetEmpty(); }
  int Width() const { return GetWidth(); }
  int Height() const { return GetHeight(); }
  void SetWidth(int value) { DoSetWidth(value); }
  void SetHeight(int value) { DoSetHeight(value); }
  TPalette Palette() const { return GetPalette(); }
  void SetPalette(const TPalette& value) { DoSetPalette(value); }
  bool Transparent() const { return GetTransparent(); }
  void SetTransparent(bool value) { DoSetTransparent(value); }
  bool Modified() const { return modified_; }
  void SetModified(bool value);
  bool PaletteModified() const { return paletteModified_; }
  void SetPaletteModified(bool value) { paletteModified_ = value; }

  TNotifyEvent OnChange;
  TProgressEvent OnProgress;

  virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;
  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) = 0;
  virtual void LoadFromClipboardFormat(TClipboardFormat format, const TClipboardData& data,
                                       const TPalette& palette) = 0;
  virtual void SaveToClipboardFormat(TClipboardFormat& format, TClipboardData& data,
                                     TPalette& palette) = 0;
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);

  // Form streaming: the graphic's own data inside a stored picture property.
  virtual void ReadData(TStream& stream);
  virtual void WriteData(TStream& stream);

  // Signals a change: marks the graphic modified and calls OnChange.
  virtual void Changed(TObject* sender);
  void Progress(TObject* sender, TProgressStage stage, std::uint8_t percentDone, bool redrawNow,
                const TRect& rect, const std::string& msg);

 protected:
  virtual bool GetEmpty() const = 0;
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual TPalette GetPalette() const { return {}; }
  virtual bool GetTransparent() const { return transparent_; }
  virtual void DoSetWidth(int value) = 0;
  virtual void DoSetHeight(int value) = 0;
  virtual void DoSetPalette(const TPalette&) {}
  // Records the value and signals a change when it differs.
  virtual void DoSetTransparent(bool value);

 private:
  bool transparent_ = false;
  bool modified_ = false;
  bool paletteModified_ = false;
};

// A graphic class as the picture-format registry knows it: its name and its virtual constructor.
struct TGraphicClass {
  std::string ClassName;
  std::function<std::unique_ptr<TGraphic>()> Create;
  bool operator==(const TGraphicClass& other) const { return ClassName == other.ClassName; }
};

}  // namespace framework

// The PNG reader and writer: decode a PNG datastream into a bitmap (and an 8-bit mask for
// alpha), and encode a bitmap (and mask) into one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/Bitmap.h"
#include "framework/Exceptions.h"
#include "png/DORStream.h"
#include "png/GLDInflatePipeline.h"
#include "png/GLDZLIB.h"

namespace gldpng {

class EGLDPNG : public framework::Exception {
  using Exception::Exception;
};

// tIME: year in host order, then month, day, hour, minute, second.
struct TGLDPNGTime {
  std::uint16_t Year = 0;
  std::uint8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  bool operator==(const TGLDPNGTime&) const = default;
};
// cHRM: white x, y, red x, y, green x, y, blue x, y (times 100000).
using TGLDPNGChromaticities = std::array<std::uint32_t, 8>;
// gIFg: the four bytes as stored.
using TGLDPNGGIFExtension = std::array<std::uint8_t, 4>;

// The current UTC time as a tIME record.
TGLDPNGTime CurrentUtcTime();

using TGLDRowKeyRequestEvent = std::function<void(framework::TObject* sender, std::string& key)>;
// A row without its filter byte, changeable in place; rowNumber counts from 0 across passes.
using TGLDRowEvent = std::function<void(framework::TObject* sender, std::uint8_t* row,
                                        const std::string& key, int rowNumber, int byteCount)>;

// Chunk types as big-endian numbers.
constexpr std::uint32_t ChunkType(const char (&name)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[3]));
}

// Adam7 pass geometry; pass 0 of one pass stands for a plain image.
struct TGLDPass {
  int ColStart, ColStep, RowStart, RowStep;
};
constexpr std::array<TGLDPass, 7> kAdam7 = {{{0, 8, 0, 8},
                                             {4, 8, 0, 8},
                                             {0, 4, 4, 8},
                                             {2, 4, 0, 4},
                                             {0, 2, 2, 4},
                                             {1, 2, 0, 2},
                                             {0, 1, 1, 2}}};
constexpr TGLDPass kNoInterlace = {0, 1, 0, 1};
// Pixels of a pass across and down (0 for an empty pass).
int PassExtent(int size, int start, int step);

class TGLDPNGReadStream : public TGLDCustomGraphicReadStream {
 public:
  TGLDPNGReadStream();
  ~TGLDPNGReadStream() override;
  std::string ClassName() const override { return "TGLDPNGReadStream"; }

  // Inputs, set before Run.
  framework::TBitmap* AlphaBitmap = nullptr;
  bool CheckSignature = true;
  bool HighColorFromSBIT = false;
  bool GrayIndexRestore = false;
  std::string RowKey;
  TGLDRowKeyRequestEvent OnRowKeyRequest;
  TGLDRowEvent OnReadRow;
  TGLDPNGTime* ModifiedTime = nullptr;
  TGLDPNGChromaticities* Chromaticities = nullptr;
  TGLDPNGGIFExtension* GIFExtension = nullptr;
  // Lets large images read from memory inflate on a second thread while this one unfilters
  // and converts rows; the results are the same either way.
  bool AllowInflateThread = true;
  // ...and only while a processor is free for that thread: sharing one, the two threads are
  // slower than one (measured: 0.90x on RGBA with the other core busy).
  bool InflateThreadOnlyWhenIdle = true;

  // Decodes count bytes of stream (the rest of it when count <= 0) into bitmap; without a
  // bitmap (HeaderOnly) only the header chunks are read.
  void Run(framework::TBitmap* bitmap, framework::TStream& stream, std::int64_t count = 0);

  // Results of the last run.
  bool HeaderOnly() const { return headerOnly_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool HasAlpha() const { return hasAlpha_; }
  const std::string& Comment() const { return comment_; }
  framework::TColor BackgroundColor() const { return backgroundColor_; }
  framework::TColor TransparentColor() const { return transparentColor_; }
  bool Interlaced() const { return interlace_ != 0; }
  double Gamma() const { return gamma_; }
  std::uint32_t PixelsPerUnitX() const { return pixelsPerUnitX_; }
  std::uint32_t PixelsPerUnitY() const { return pixelsPerUnitY_; }
  int PixelUnit() const { return pixelUnit_; }
  std::uint32_t SignificantBits() const { return significantBits_; }
  int SourceDepth() const { return sourceDepth_; }
  bool IsGray() const { return isGray_; }
  int BitmapBitsPerPixel() const { return bitmapBits_; }

 private:
  enum TRowConversion {
    rcCopy,
    rc2To4,
    rcGray16,
    rcGrayAlpha8,
    rcGrayAlpha16,
    rcRGB8,
    rcRGB16,
    rcRGBA8,
    rcRGBA16,
    rc565,
    rc565Alpha
  };

  void Decode();
  void ClearState();
  void CheckPngSignature();
  // The fewest bytes a chunk of type must hold for the fields its handler reads.
  std::int64_t LayoutSize(std::uint32_t type) const;
  void Dispatch(std::uint32_t type);
  std::uint8_t ChunkByte();
  std::uint16_t ChunkWord();
  std::uint32_t ChunkDWord();
  bool ChunkBlock(void* dest, std::int64_t n);

  void ReadHeader();
  void ReadPalette();
  void ReadTransparency();
  void ReadBackground();
  void ReadSignificantBits();
  void ReadText();
  void ReadPrivate();
  framework::TColor GrayColor(std::uint32_t sample) const;
  framework::TColor RgbColor(std::uint32_t r, std::uint32_t g, std::uint32_t b) const;

  void ReadImage();
  void ChooseLayout();
  void CheckImageSize() const;
  void PreparePalette();
  void PrepareBitmaps();
  void AllocateRows();
  std::vector<TGLDRowRun> RowPlan() const;
  void StartInflater(const std::vector<TGLDRowRun>& plan);
  bool FreeRunning() const { return pipeline_ && pipeline_->FreeRunning(); }
  // Reads the rows, settling a free-running inflate or reading them again without it.
  void DecodeRows();
  // Reads every pass's rows; false when a free-running inflate failed somewhere, and the
  // image must be read again on this thread alone (which raises the error exactly).
  bool ReadRows();
  // After a free run: moves the stream on as far as one thread would have read for the rows
  // taken, and ends the inflating thread.
  void SettleFreeRun();
  int ReadRow(std::size_t rowBytes);
  bool DecodePass(const TGLDPass& pass, int& rowNumber);
  int FillInflater(TGLDInflater& inflater);
  // The next stretch of image data from the stream, across IDAT chunks; non-zero when none.
  int NextInput(const std::uint8_t*& data, unsigned& size);
  void ConvertRow(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* mask, int pixels) const;
  void PlaceRow(int y, const TGLDPass& pass, int pixels);
  void FillMaskFromPalette();
  void ReleaseRun();

  bool headerOnly_ = false;
  int width_ = 0;
  int height_ = 0;
  int bitDepth_ = 0;
  int bitmapBits_ = 0;
  int sourceBits_ = 0;  // bits per pixel of the stored rows
  int sourceDepth_ = 0;
  std::vector<framework::TRGBQuad> palette_;
  std::string comment_;

  unsigned flags_ = 0;
  std::int64_t chunkRemaining_ = 0;
  int baseColorType_ = -1;
  bool hasAlpha_ = false;
  bool isGray_ = false;
  int interlace_ = 0;
  bool grayIndexMode_ = false;
  std::array<std::uint8_t, 256> paletteAlpha_{};
  framework::TColor transparentColor_ = -1;
  framework::TColor backgroundColor_ = -1;
  std::uint32_t significantBits_ = 0;
  double gamma_ = 0;
  std::uint32_t pixelsPerUnitX_ = 0;
  std::uint32_t pixelsPerUnitY_ = 0;
  int pixelUnit_ = 0;
  bool maskNeeded_ = false;
  std::string rowKey_;

  TRowConversion conversion_ = rcCopy;
  framework::TBitmap* maskTarget_ = nullptr;
  TGLDInflater inflater_;
  // Set while a second thread inflates: its own reading of the image data (exact pipeline),
  // and the ring.
  std::optional<TGLDIdatCursor> cursor_;
  std::unique_ptr<TGLDInflatePipeline> pipeline_;
  std::uint64_t rowBytesRead_ = 0;  // of the image data inflated, filter bytes included
  bool rowDecoded_ = false;         // at least one row reached the bitmap
  TAlignedBytes rows_;
  std::uint8_t* current_ = nullptr;
  std::uint8_t* previous_ = nullptr;
  std::uint8_t* converted_ = nullptr;
  std::uint8_t* maskRow_ = nullptr;
};

class TGLDPNGWriteStream : public TGLDCustomGraphicWriteStream {
 public:
  static constexpr int kMinIDATSize = 256;
  static constexpr int kMaxIDATSize = 100000;

  TGLDPNGWriteStream();
  ~TGLDPNGWriteStream() override;
  std::string ClassName() const override { return "TGLDPNGWriteStream"; }

  // Settings, set before Run.
  bool WriteSignature = true;
  int IDATSize() const { return idatSize_; }
  // Outside kMinIDATSize..kMaxIDATSize raises EGLDPNG.
  void SetIDATSize(int value);
  int CompressionLevel = -1;
  int FilterType = 1;
  bool Interlaced = false;
  bool Grayscale = false;
  std::string Comment;
  framework::TColor BackgroundColor = -1;
  framework::TColor TransparentColor = -1;
  double Gamma = 0;
  int PixelUnit = 0;
  int PixelsPerUnitX = 0;
  int PixelsPerUnitY = 0;
  std::uint32_t SignificantBits = 0;
  bool StampCurrentTime = true;
  const TGLDPNGTime* ModifiedTime = nullptr;
  const TGLDPNGChromaticities* Chromaticities = nullptr;
  const TGLDPNGGIFExtension* GIFExtension = nullptr;
  const framework::TBitmap* AlphaBitmap = nullptr;
  bool GrayIndexWrite = false;
  std::string RowKey;
  TGLDRowEvent OnWriteRow;

  // Writes the whole PNG of bitmap (and the mask) to stream.
  void Run(framework::TBitmap& bitmap, framework::TStream& stream);

 private:
  void Prepare();
  void ChooseHeader();
  void WriteChunk(const char (&type)[5], const std::uint8_t* data, std::size_t size);
  void WriteChunk(const char (&type)[5], const std::vector<std::uint8_t>& data);
  void WriteHeaderChunks();
  void WriteTime();
  void WriteSignificantBits();
  void WritePalette();
  void WriteColorChunks();
  void WritePhysicalSize();
  // The bKGD form of a colour, or the tRNS form of gray and RGB images; empty when the chunk
  // is left out.
  std::vector<std::uint8_t> ColorChunk(framework::TColor color) const;
  // Each palette entry's alpha from the mask; false when pixels of one index differ.
  bool CollectPaletteAlpha();
  // The palette entry named by a colour (an index, or the nearest entry); -1 for none.
  int PaletteIndexOf(framework::TColor color) const;
  framework::TColor PaletteColor(int index) const;
  // A palette image's tRNS: each entry's alpha up to the last one below 255.
  std::vector<std::uint8_t> PaletteTransparency() const;
  void BuildGrayTable();
  void WriteImage();
  void WritePass(const TGLDPass& pass, int& rowNumber, TGLDDeflater& deflater);
  void ConvertRow(int y, const TGLDPass& pass, int pixels, std::uint8_t* out) const;
  int Luminance(framework::TColor color) const;

  int idatSize_ = 32768;
  framework::TBitmap* source_ = nullptr;
  int sourceBits_ = 24;
  int workingDepth_ = 24;
  bool usableMask_ = false;
  bool grayOutput_ = false;
  bool grayIndexMode_ = false;
  bool alphaWritten_ = false;
  bool invertGray_ = false;
  int bitDepth_ = 8;
  int colorType_ = 2;
  int outputBits_ = 24;
  std::array<std::uint8_t, 256> grayTable_{};
  std::array<std::uint8_t, 256> paletteAlpha_{};
  bool expandPalette_ = false;  // palette colours written as RGBA
  int keyIndex_ = -1;           // the transparent palette entry when expanded
  TAlignedBytes rows_;
  std::uint8_t* current_ = nullptr;
  std::uint8_t* previous_ = nullptr;
};

}  // namespace gldpng

// The PNG writer of GLDPNGStream.h.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "png/GLDPNGStream.h"

namespace gldpng {

using framework::TBitmap;
using framework::TColor;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The eight bytes written ahead of IHDR when WriteSignature is set.
constexpr std::array<std::uint8_t, 8> kSignature = {137, 80, 78, 71, 13, 10, 26, 10};
// Written as the text of the "Software" tEXt chunk on every run.
constexpr char kSoftware[] = "GLDPNG ver 3.4";

// Appends v most significant byte first, the byte order PNG uses for every multi-byte field.
void PutBe32(Bytes& out, std::uint32_t v) {
  out.insert(out.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                         static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}
// Appends the low 16 bits of v, high byte first; tIME years and bKGD/tRNS samples use this form.
void PutBe16(Bytes& out, std::uint32_t v) {
  out.insert(out.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

// A tEXt chunk's data: keyword, a zero byte, the text.
Bytes TextChunk(std::string_view keyword, std::string_view text) {
  // The vector starts zeroed, so the byte between keyword and text is the zero separator without a
  // separate write.
  Bytes data(keyword.size() + 1 + text.size(), 0);
  std::memcpy(data.data(), keyword.data(), keyword.size());
  std::memcpy(data.data() + keyword.size() + 1, text.data(), text.size());
  return data;
}

// Any format not listed, the 24-bit one included, counts as 24 bits per pixel.
int SourceBitsOf(framework::TPixelFormat format) {
  switch (format) {
    case framework::pf1bit:
      return 1;
    case framework::pf4bit:
      return 4;
    case framework::pf8bit:
      return 8;
    case framework::pf15bit:
      return 15;
    case framework::pf16bit:
      return 16;
    case framework::pf32bit:
      return 32;
    default:
      return 24;
  }
}

// Day is checked only against 31, not against the month; a second of 60 passes, as PNG's tIME
// allows.
bool ValidTime(const TGLDPNGTime& t) {
  return t.Year != 0 && t.Month >= 1 && t.Month <= 12 && t.Day >= 1 && t.Day <= 31 &&
         t.Hour <= 23 && t.Minute <= 59 && t.Second <= 60;
}

// Spreads a 5-bit channel over 8 bits by repeating its top bits in the low three: 31 gives 248|7 =
// 255, 16 gives 128|4 = 132.
constexpr std::uint8_t Widen5(unsigned x) {
  return static_cast<std::uint8_t>((x << 3) | (x >> 2));
}

// The weights add up to 256, so white stays 255: (255*77 + 255*150 + 255*29) >> 8 = 255; pure red
// gives 76.
inline int Gray(int r, int g, int b) {
  return (r * 77 + g * 150 + b * 29) >> 8;
}

// Reads pixel x of a packed row of 1 or 4 bits per pixel, and writes pixel k of one.
inline unsigned GetPacked(const std::uint8_t* row, int x, int bits) {
  // Pixels fill from the high bits: for 1 bit, x = 10 is bit 5 of byte 1; for 4 bits, x = 3 is the
  // low nibble of byte 1.
  return bits == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1u
                   : (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xFu;
}
// ORs the value in, so the row must be zeroed first, which WritePass does before each ConvertRow.
inline void PutPacked(std::uint8_t* row, int k, int bits, unsigned v) {
  if (bits == 1) {
    row[k >> 3] = static_cast<std::uint8_t>(row[k >> 3] | (v << (7 - (k & 7))));
  } else {
    row[k >> 1] = static_cast<std::uint8_t>(row[k >> 1] | (v << ((k & 1) ? 0 : 4)));
  }
}

}  // namespace

TGLDPNGWriteStream::TGLDPNGWriteStream() = default;
TGLDPNGWriteStream::~TGLDPNGWriteStream() = default;

void TGLDPNGWriteStream::SetIDATSize(int value) {
  // Rejects the size before storing it, so idatSize_ keeps its previous value on failure.
  if (value < kMinIDATSize || value > kMaxIDATSize) {
    throw EGLDPNG("Write PNG Param: Err IDAT Size(min:256  max:100000)");
  }
  idatSize_ = value;
}

// Prepare must run before ChooseHeader, which reads its mask and gray decisions; the header chunks
// then depend on the chosen colour type and depth.
void TGLDPNGWriteStream::Run(TBitmap& bitmap, framework::TStream& stream) {
  source_ = &bitmap;
  bitmap_ = &bitmap;
  StartWrite(stream);
  Prepare();
  ResetProgress();
  OpenPhase(10, 30);
  ChooseHeader();
  WriteHeaderChunks();
  ReportProgress(10);
  WriteImage();
  // A stopped run ends after its last IDAT, with no IEND.
  if (!Stopped()) WriteChunk("IEND", nullptr, 0);
  EndProgress();
  Flush();
}

// These fields are reset on every run so a previous image's palette alphas or expansion do not
// carry over.
void TGLDPNGWriteStream::Prepare() {
  paletteAlpha_.fill(255);
  expandPalette_ = false;
  keyIndex_ = -1;
  sourceBits_ = SourceBitsOf(source_->PixelFormat());
  // PNG has no 15- or 16-bit pixels, so those sources are widened to 8-bit RGB samples in
  // ConvertRow.
  workingDepth_ = (sourceBits_ == 15 || sourceBits_ == 16) ? 24 : sourceBits_;
  // The mask is used only when it is a distinct, non-empty 8-bit bitmap of exactly the source's
  // size.
  usableMask_ = AlphaBitmap && AlphaBitmap != source_ && !AlphaBitmap->Empty() &&
                AlphaBitmap->Width() == source_->Width() &&
                AlphaBitmap->Height() == source_->Height() &&
                AlphaBitmap->PixelFormat() == framework::pf8bit;
  // Gray-index mode writes the 8-bit indices themselves as gray samples, and needs a usable mask
  // and Grayscale off.
  grayIndexMode_ = GrayIndexWrite && sourceBits_ == 8 && usableMask_ && !Grayscale;
  grayOutput_ = Grayscale || grayIndexMode_;
}

void TGLDPNGWriteStream::ChooseHeader() {
  // Gray output: 8-bit with a mask becomes gray plus alpha (colour type 4, 16 bits per pixel);
  // otherwise plain gray at 1, 4 or 8 bits.
  if (grayOutput_) {
    if (workingDepth_ > 8) workingDepth_ = 8;
    if (workingDepth_ == 8 && usableMask_) {
      bitDepth_ = 8;
      colorType_ = 4;
      outputBits_ = 16;
    } else {
      bitDepth_ = workingDepth_;
      colorType_ = 0;
      outputBits_ = bitDepth_;
    }
  } else if (workingDepth_ <= 8 && (!usableMask_ || CollectPaletteAlpha())) {
    bitDepth_ = workingDepth_;
    colorType_ = 3;
    outputBits_ = workingDepth_;
  } else {
    // A palette image whose mask gives pixels of one index different alphas cannot keep
    // them in a tRNS chunk: its colours are written out with the alpha of each pixel.
    expandPalette_ = workingDepth_ <= 8;
    if (expandPalette_) keyIndex_ = PaletteIndexOf(TransparentColor);
    workingDepth_ = std::max(workingDepth_, 24);
    bitDepth_ = 8;
    colorType_ = usableMask_ ? 6 : 2;
    outputBits_ = usableMask_ ? 32 : 24;
  }
  // Only colour types 4 and 6 carry an alpha sample per pixel; the sBIT, tRNS and ConvertRow steps
  // read this flag.
  alphaWritten_ = colorType_ == 4 || colorType_ == 6;
  // 24-bit gray sources are converted per pixel with Gray, so only sources of 8 bits or fewer need
  // the table.
  if (grayOutput_ && sourceBits_ <= 8 && !grayIndexMode_) BuildGrayTable();
}

void TGLDPNGWriteStream::WriteChunk(const char (&type)[5], const std::uint8_t* data,
                                    std::size_t size) {
  // The length counts the data only; the CRC runs over the four type bytes and the data, as PNG
  // requires.
  WriteDWord(static_cast<std::uint32_t>(size));
  const auto* typeBytes = reinterpret_cast<const std::uint8_t*>(type);
  WriteBlock(typeBytes, 4);
  // crc32(0, nullptr, 0) gives zlib's initial CRC value.
  uLong crc = crc32(crc32(0, nullptr, 0), typeBytes, 4);
  if (size > 0) {
    WriteBlock(data, static_cast<std::int64_t>(size));
    crc = crc32(crc, data, static_cast<uInt>(size));
  }
  WriteDWord(static_cast<std::uint32_t>(crc));
}

void TGLDPNGWriteStream::WriteChunk(const char (&type)[5], const Bytes& data) {
  WriteChunk(type, data.data(), data.size());
}

void TGLDPNGWriteStream::WriteHeaderChunks() {
  if (WriteSignature) WriteBlock(kSignature.data(), 8);
  Bytes header;
  PutBe32(header, static_cast<std::uint32_t>(source_->Width()));
  PutBe32(header, static_cast<std::uint32_t>(source_->Height()));
  // The two zeros are the compression and filter methods, the only ones PNG defines.
  header.insert(header.end(),
                {static_cast<std::uint8_t>(bitDepth_), static_cast<std::uint8_t>(colorType_), 0, 0,
                 static_cast<std::uint8_t>(Interlaced ? 1 : 0)});
  WriteChunk("IHDR", header);
  ReportProgress(1);
  WriteTime();
  if (!Comment.empty()) WriteChunk("tEXt", TextChunk("Comment", Comment));
  WriteChunk("tEXt", TextChunk("Software", kSoftware));
  // Records in a private chunk whether rows passed through OnWriteRow with a key, and whether
  // gray-index mode was used.
  const bool keyed = !RowKey.empty() && OnWriteRow;
  WriteChunk("tpNG", Bytes{'D', 'O', 'R', '3', static_cast<std::uint8_t>(keyed ? 1 : 0),
                           static_cast<std::uint8_t>(grayIndexMode_ ? 1 : 0), 0, 0});
  ReportProgress(4);
  // An all-zero extension is treated as absent.
  if (GIFExtension && std::any_of(GIFExtension->begin(), GIFExtension->end(),
                                  [](std::uint8_t b) { return b != 0; })) {
    WriteChunk("gIFg", GIFExtension->data(), 4);
  }
  // Gamma is stored times 100000: 0.45455 becomes 45455; zero or negative values leave gAMA out,
  // and large ones clamp to 0xFFFFFFFF.
  const double gamma = std::trunc(Gamma * 100000);
  if (gamma > 0) {
    Bytes data;
    PutBe32(data, gamma >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(gamma));
    WriteChunk("gAMA", data);
  }
  // cHRM is left out when the white point's x or y is zero.
  if (Chromaticities && (*Chromaticities)[0] != 0 && (*Chromaticities)[1] != 0) {
    Bytes data;
    for (const std::uint32_t v : *Chromaticities) PutBe32(data, v);
    WriteChunk("cHRM", data);
  }
  ReportProgress(7);
  // sBIT must precede PLTE, and bKGD and tRNS must follow it, so this order matters.
  WriteSignificantBits();
  WritePalette();
  WriteColorChunks();
  WritePhysicalSize();
}

void TGLDPNGWriteStream::WriteTime() {
  TGLDPNGTime time;
  // StampCurrentTime takes precedence over ModifiedTime; without either, no tIME chunk is written.
  if (StampCurrentTime) {
    time = CurrentUtcTime();
  } else if (ModifiedTime) {
    time = *ModifiedTime;
  } else {
    return;
  }
  if (!ValidTime(time)) return;
  Bytes data;
  PutBe16(data, time.Year);
  data.insert(data.end(), {time.Month, time.Day, time.Hour, time.Minute, time.Second});
  WriteChunk("tIME", data);
}

void TGLDPNGWriteStream::WriteSignificantBits() {
  if (grayOutput_) return;
  std::uint32_t bits = 0;
  // 15- and 16-bit sources report their true channel widths; bytes go out low byte first as red,
  // green, blue, so 0x050605 is 5, 6, 5.
  if (sourceBits_ == 15) {
    bits = 0x050505;
  } else if (sourceBits_ == 16) {
    bits = 0x050605;
  } else {
    bits = SignificantBits;
  }
  if (bits == 0) return;
  // When alpha is written for such a source, the top byte adds 8 bits for the alpha sample.
  if ((sourceBits_ == 15 || sourceBits_ == 16) && alphaWritten_) bits |= 0x08000000;
  Bytes data{static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
             static_cast<std::uint8_t>(bits >> 16)};
  if (alphaWritten_) data.push_back(static_cast<std::uint8_t>(bits >> 24));
  WriteChunk("sBIT", data);
}

void TGLDPNGWriteStream::WritePalette() {
  const framework::TPalette& palette = source_->ColorTable();
  // Left out when rows carry more than 8 bits per pixel (expanded palettes included), for plain
  // gray output, or for an empty colour table; gray-index mode still writes it.
  if (workingDepth_ > 8 || (grayOutput_ && !grayIndexMode_) || palette.empty()) return;
  Bytes data;
  for (const framework::TRGBQuad& q : palette)
    data.insert(data.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
  WriteChunk("PLTE", data);
}

void TGLDPNGWriteStream::WriteColorChunks() {
  if (BackgroundColor != -1) {
    const Bytes data = ColorChunk(BackgroundColor);
    if (!data.empty()) WriteChunk("bKGD", data);
  }
  // Palette images take per-entry alphas; gray and RGB images take one key colour, and only when
  // no alpha channel is written.
  const Bytes transparency = colorType_ == 3 ? PaletteTransparency()
                             : TransparentColor != -1 && !alphaWritten_
                                 ? ColorChunk(TransparentColor)
                                 : Bytes{};
  if (!transparency.empty()) WriteChunk("tRNS", transparency);
}

bool TGLDPNGWriteStream::CollectPaletteAlpha() {
  std::array<bool, 256> seen{};
  for (int y = 0; y < source_->Height(); ++y) {
    const std::uint8_t* row = source_->ScanLine(y);
    const std::uint8_t* mask = AlphaBitmap->ScanLine(y);
    for (int x = 0; x < source_->Width(); ++x) {
      const unsigned index = sourceBits_ == 8 ? row[x] : GetPacked(row, x, sourceBits_);
      // The mask stores transparency: mask 0 gives alpha 255 and mask 255 gives alpha 0.
      const auto alpha = static_cast<std::uint8_t>(255 - mask[x]);
      // Two pixels of one index with different alphas cannot share a palette entry, so the image
      // must be expanded.
      if (seen[index] && paletteAlpha_[index] != alpha) return false;
      seen[index] = true;
      paletteAlpha_[index] = alpha;
    }
  }
  return true;
}

int TGLDPNGWriteStream::PaletteIndexOf(TColor color) const {
  if (color == -1 || source_->ColorTable().empty()) return -1;
  // A colour flagged by IsPaletteIndex names its entry in the low byte; any other colour maps to
  // the nearest entry.
  return framework::IsPaletteIndex(color) ? (color & 0xFF) : source_->NearestPaletteIndex(color);
}

Bytes TGLDPNGWriteStream::PaletteTransparency() const {
  const std::size_t entries = source_->ColorTable().size();
  // Starts from every entry's collected alpha; the transparent colour's entry is then forced to 0.
  Bytes alpha(
      paletteAlpha_.begin(),
      paletteAlpha_.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(entries, 256)));
  const int key = PaletteIndexOf(TransparentColor);
  if (key >= 0 && static_cast<std::size_t>(key) < alpha.size())
    alpha[static_cast<std::size_t>(key)] = 0;
  // Entries after the last one below 255 are opaque without being written.
  while (!alpha.empty() && alpha.back() == 255) alpha.pop_back();
  // For alphas {255, 0, 255, 255}, the trailing 255s are trimmed and {255, 0} is written;
  // all-opaque gives an empty chunk, which is left out.
  return alpha;
}

TColor TGLDPNGWriteStream::PaletteColor(int index) const {
  const framework::TPalette& palette = source_->ColorTable();
  if (index < 0 || static_cast<std::size_t>(index) >= palette.size())
    return framework::RGB(0, 0, 0);
  const framework::TRGBQuad& q = palette[static_cast<std::size_t>(index)];
  return framework::RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

int TGLDPNGWriteStream::Luminance(TColor color) const {
  return Gray(framework::GetRValue(color), framework::GetGValue(color),
              framework::GetBValue(color));
}

Bytes TGLDPNGWriteStream::ColorChunk(TColor color) const {
  const framework::TPalette& palette = source_->ColorTable();
  Bytes data;
  // The sample is the index itself, and 0 when the table is empty.
  if (grayIndexMode_) {
    // Gray samples are palette indices here, so the background is one too.
    const int index =
        framework::IsPaletteIndex(color) ? (color & 0xFF) : source_->NearestPaletteIndex(color);
    PutBe16(data, static_cast<std::uint32_t>(palette.empty() ? 0 : index));
    return data;
  }
  if (grayOutput_) {
    // Matches the values BuildGrayTable gives the rows: 1-bit images threshold at 128, and 4-bit
    // take the top nibble, so red (76) becomes 4.
    if (framework::IsPaletteIndex(color) && sourceBits_ <= 8) color = PaletteColor(color & 0xFF);
    int gray = Luminance(color);
    if (sourceBits_ == 1) gray = gray >= 128 ? 1 : 0;
    if (sourceBits_ == 4) gray >>= 4;
    PutBe16(data, static_cast<std::uint32_t>(gray));
    return data;
  }
  // Palette images take a one-byte index, and an empty chunk when there is no table.
  if (workingDepth_ <= 8) {
    const int index = PaletteIndexOf(color);
    if (index >= 0) data.push_back(static_cast<std::uint8_t>(index));
    return data;
  }
  // RGB images write three 16-bit samples; an index colour for an expanded palette is first turned
  // into its RGB.
  if (expandPalette_ && framework::IsPaletteIndex(color)) color = PaletteColor(color & 0xFF);
  PutBe16(data, framework::GetRValue(color));
  PutBe16(data, framework::GetGValue(color));
  PutBe16(data, framework::GetBValue(color));
  return data;
}

void TGLDPNGWriteStream::WritePhysicalSize() {
  // A zero or negative density on either axis leaves pHYs out.
  if (PixelsPerUnitX < 1 || PixelsPerUnitY < 1) return;
  std::int64_t x = PixelsPerUnitX, y = PixelsPerUnitY;
  std::uint8_t unit = 0;
  // PixelUnit 1 keeps the values per metre; other values except 2 write unit 0 (unknown) with the
  // values as given.
  if (PixelUnit == 1) {
    unit = 1;
  } else if (PixelUnit == 2) {
    // Per inch becomes per metre.
    unit = 1;
    // 72 per inch becomes 72 * 100 / 254 * 100 = 2834.6, truncated to 2834 per metre.
    x = static_cast<std::int64_t>(static_cast<double>(x) * 100 / 254 * 100);
    y = static_cast<std::int64_t>(static_cast<double>(y) * 100 / 254 * 100);
  }
  Bytes data;
  PutBe32(data, static_cast<std::uint32_t>(std::min<std::int64_t>(x, 0x7FFFFFFF)));
  PutBe32(data, static_cast<std::uint32_t>(std::min<std::int64_t>(y, 0x7FFFFFFF)));
  data.push_back(unit);
  WriteChunk("pHYs", data);
}

// Maps palette indices to gray levels by the weighted sum of Gray, shifted to the output depth.
void TGLDPNGWriteStream::BuildGrayTable() {
  const framework::TPalette& palette = source_->ColorTable();
  const auto lum = [](const framework::TRGBQuad& q) {
    return q.rgbRed * 77 + q.rgbGreen * 150 + q.rgbBlue * 29;
  };
  for (int i = 0; i < 256; ++i)
    grayTable_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  invertGray_ = false;
  if (sourceBits_ == 1) {
    // 1-bit rows keep their bits; they are only flipped when entry 1 is darker than entry 0, so
    // the lighter entry becomes 1.
    invertGray_ = palette.size() >= 2 && lum(palette[1]) < lum(palette[0]);
    return;
  }
  // A weighted sum is at most 255 * 256, so a shift of 12 gives 0 to 15 for 4-bit output and a
  // shift of 8 gives 0 to 255.
  const int shift = sourceBits_ == 4 ? 12 : 8;
  // Indices beyond the table keep the identity values set above.
  const std::size_t entries = std::min<std::size_t>(palette.size(), std::size_t{1} << sourceBits_);
  for (std::size_t i = 0; i < entries; ++i)
    grayTable_[i] = static_cast<std::uint8_t>(lum(palette[i]) >> shift);
}

void TGLDPNGWriteStream::WriteImage() {
  TGLDDeflater deflater;
  const int level = (CompressionLevel < 0 || CompressionLevel > 9) ? -1 : CompressionLevel;
  // Each block the deflater hands over becomes one IDAT chunk.
  const auto flush = [this](const std::uint8_t* data, std::size_t size) {
    WriteChunk("IDAT", data, size);
    return 0;
  };
  // Filtered rows take zlib's strategy for filtered data, as libpng's do: short matches
  // among their small values cost more than they save. Adaptive 4-bit rows go unfiltered.
  const bool filtered =
      (FilterType == 0 && workingDepth_ != 4) || (FilterType >= 2 && FilterType <= 5);
  const int width = source_->Width();
  std::int64_t totalRows = 0;
  std::uint64_t totalBytes = 0;  // of the rows, filter bytes included
  // Counts rows and bytes for progress and for the deflater: a 10-pixel row at 24 bits takes 1 +
  // (240 + 7) / 8 = 31 bytes.
  const auto count = [&](const TGLDPass& pass) {
    const int passWidth = PassExtent(width, pass.ColStart, pass.ColStep);
    // An Adam7 pass with no columns has no rows either, and is skipped as WritePass does.
    if (passWidth == 0) return;
    const int passRows = PassExtent(source_->Height(), pass.RowStart, pass.RowStep);
    totalRows += passRows;
    totalBytes +=
        static_cast<std::uint64_t>(passRows) *
        (1 +
         (static_cast<std::uint64_t>(passWidth) * static_cast<std::uint64_t>(outputBits_) + 7) / 8);
  };
  if (Interlaced) {
    for (const TGLDPass& pass : kAdam7) count(pass);
  } else {
    count(kNoInterlace);
  }
  if (deflater.Start(level, idatSize_, flush, filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY,
                     totalBytes) != 0) {
    throw EGLDPNG("Write Image (PNG): Write Error");
  }
  // Sized for the full width, the widest row of any pass, then rounded up to 32 bytes (31 becomes
  // 32) so both rows start aligned.
  const std::size_t rowBytes =
      1 + (static_cast<std::size_t>(width) * static_cast<std::size_t>(outputBits_) + 7) / 8;
  const std::size_t rowSize = (rowBytes + 31) / 32 * 32;
  rows_ = AllocateAligned(2 * rowSize);
  current_ = rows_.get();
  previous_ = current_ + rowSize;
  deflater.SetRowFormat(rowBytes, outputBits_, FilterType, workingDepth_);
  OpenPhase(totalRows, 0);
  int rowNumber = 0;
  try {
    if (Interlaced) {
      for (const TGLDPass& pass : kAdam7) WritePass(pass, rowNumber, deflater);
    } else {
      WritePass(kNoInterlace, rowNumber, deflater);
    }
    if (deflater.Finish() != 0) throw EGLDPNG("Write Image (PNG): Write Error");
  } catch (...) {
    // The row buffer is released on failure before the exception propagates, just as it is on
    // success.
    rows_.reset();
    throw;
  }
  rows_.reset();
}

void TGLDPNGWriteStream::WritePass(const TGLDPass& pass, int& rowNumber, TGLDDeflater& deflater) {
  const int passWidth = PassExtent(source_->Width(), pass.ColStart, pass.ColStep);
  const int passHeight = PassExtent(source_->Height(), pass.RowStart, pass.RowStep);
  if (passWidth == 0 || passHeight == 0) return;
  const std::size_t rowBytes =
      1 + (static_cast<std::size_t>(passWidth) * static_cast<std::size_t>(outputBits_) + 7) / 8;
  // The row above a pass's first row counts as zeros for filtering, so each pass starts from a
  // cleared previous row.
  std::memset(previous_, 0, rowBytes);
  deflater.StartPass();
  const bool hooked = !RowKey.empty() && OnWriteRow;
  for (int r = 0; r < passHeight && !Stopped(); ++r) {
    // Cleared because packed rows are built by ORing bits in.
    std::memset(current_, 0, rowBytes);
    ConvertRow(pass.RowStart + r * pass.RowStep, pass, passWidth, current_ + 1);
    // The callback sees the row after conversion and before filtering, without the filter byte,
    // and may change it.
    if (hooked) OnWriteRow(this, current_ + 1, RowKey, rowNumber, static_cast<int>(rowBytes - 1));
    if (deflater.WriteRow(current_, previous_, rowBytes) != 0)
      throw EGLDPNG("Write Image (PNG): Write Error");
    // The row just written becomes the previous row for the next one's filter.
    std::swap(current_, previous_);
    ++rowNumber;
    // Reports every fourth row, and every row of images under four rows high.
    if (rowNumber % 4 == 2 || source_->Height() < 4) ReportProgress(rowNumber);
  }
}

void TGLDPNGWriteStream::ConvertRow(int y, const TGLDPass& pass, int pixels,
                                    std::uint8_t* out) const {
  const std::uint8_t* row = source_->ScanLine(y);
  // Only read when alpha is written, which needs a usable mask, so mask is never null when used.
  const std::uint8_t* mask = alphaWritten_ ? AlphaBitmap->ScanLine(y) : nullptr;
  const int start = pass.ColStart, step = pass.ColStep;
  // Expanded palettes write each pixel as RGBA; the transparent entry gets alpha 0 whatever its
  // mask says, and indices past the table become zero bytes.
  if (expandPalette_) {
    const framework::TPalette& palette = source_->ColorTable();
    for (int k = 0, x = start; k < pixels; ++k, x += step) {
      const unsigned index = sourceBits_ == 8 ? row[x] : GetPacked(row, x, sourceBits_);
      const framework::TRGBQuad q = index < palette.size() ? palette[index] : framework::TRGBQuad{};
      *out++ = q.rgbRed;
      *out++ = q.rgbGreen;
      *out++ = q.rgbBlue;
      *out++ = static_cast<int>(index) == keyIndex_ ? 0 : static_cast<std::uint8_t>(255 - mask[x]);
    }
    return;
  }
  // 1- and 4-bit rows stay packed; gray output maps each value through the table or the 1-bit
  // inversion.
  if (sourceBits_ <= 4) {
    for (int k = 0, x = start; k < pixels; ++k, x += step) {
      unsigned v = GetPacked(row, x, sourceBits_);
      if (grayOutput_) v = sourceBits_ == 1 ? (invertGray_ ? v ^ 1u : v) : grayTable_[v] & 0xFu;
      PutPacked(out, k, sourceBits_, v);
    }
    return;
  }
  if (sourceBits_ == 8) {
    // Non-interlaced palette rows match the source bytes, so they are copied whole.
    if (!grayOutput_ && step == 1) {
      std::memcpy(out, row, static_cast<std::size_t>(pixels));
      return;
    }
    for (int k = 0, x = start; k < pixels; ++k, x += step) {
      const std::uint8_t v = grayIndexMode_ || !grayOutput_ ? row[x] : grayTable_[row[x]];
      if (alphaWritten_) {
        *out++ = v;
        *out++ = static_cast<std::uint8_t>(255 - mask[x]);
      } else {
        *out++ = v;
      }
    }
    return;
  }
  for (int k = 0, x = start; k < pixels; ++k, x += step) {
    std::uint8_t r, g, b;
    if (sourceBits_ == 15 || sourceBits_ == 16) {
      // The pixel is a little-endian 16-bit word: 15-bit holds 5 bits each of red, green and blue;
      // 16-bit holds 5, 6, 5.
      const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      if (sourceBits_ == 15) {
        r = Widen5((v >> 10) & 31);
        g = Widen5((v >> 5) & 31);
      } else {
        r = Widen5((v >> 11) & 31);
        // Widens 6-bit green: 63 gives 252 | 3 = 255.
        g = static_cast<std::uint8_t>((((v >> 5) & 63) << 2) | (((v >> 5) & 63) >> 4));
      }
      b = Widen5(v & 31);
    } else {
      // 24- and 32-bit pixels are stored blue, green, red; a 32-bit pixel's fourth byte is not
      // read, and alpha comes only from the mask.
      const std::uint8_t* p = row + x * (sourceBits_ / 8);
      b = p[0];
      g = p[1];
      r = p[2];
    }
    if (grayOutput_) {
      *out++ = static_cast<std::uint8_t>(Gray(r, g, b));
    } else {
      *out++ = r;
      *out++ = g;
      *out++ = b;
    }
    if (alphaWritten_) *out++ = static_cast<std::uint8_t>(255 - mask[x]);
  }
}

}  // namespace gldpng

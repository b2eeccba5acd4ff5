/*
 * Implements a device-independent bitmap and the canvas that draws on it. Pixels sit in one
 * calloc'd block of rows, each padded to the DIB stride, with row 0 at the top. Every pixel read
 * and write goes through ScanLine, which checks the row. Colour access (Pixel, SetPixel) is built
 * on the raw accessors (PixelValue, SetPixelValue) and converts through the colour table or the
 * 15/16/24/32-bit packing. BMP streams and the clipboard both go through ToPackedDib and
 * FromPackedDib; loading builds a temporary bitmap and then Assigns it, so a bad image throws
 * before this bitmap changes.
 */
#include "framework/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "framework/Streams.h"

namespace framework {
namespace {

// The most pixel memory one bitmap may take; larger pictures are refused before allocating.
constexpr std::int64_t kMaxBitmapBytes = std::int64_t{1} << 31;

// Scales a 5-bit channel to 8 bits by repeating its top bits in the low bits, so 31 becomes 248|7
// = 255 and 0 stays 0.
constexpr std::uint8_t Widen5(std::uint32_t x) {
  return static_cast<std::uint8_t>((x << 3) | (x >> 2));
}
// The same for 6 bits: 63 becomes 252|3 = 255.
constexpr std::uint8_t Widen6(std::uint32_t x) {
  return static_cast<std::uint8_t>((x << 2) | (x >> 4));
}

void PutLE16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Little-endian: the low 16 bits go out first.
void PutLE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  PutLE16(out, v & 0xFFFF);
  PutLE16(out, v >> 16);
}
std::uint32_t GetLE32(const std::uint8_t* p) {
  // The last byte is widened to unsigned first, so a top byte of 0x80 or more never shifts into
  // the sign bit of int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t GetLE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Maps a DIB bit count to a format; 16 bits means 5-6-5 only when the caller found that mask. Any
// other count, such as 0 or 2, throws.
TPixelFormat FormatOfBitCount(int bits, bool is565) {
  switch (bits) {
    case 1:
      return pf1bit;
    case 4:
      return pf4bit;
    case 8:
      return pf8bit;
    case 16:
      return is565 ? pf16bit : pf15bit;
    case 24:
      return pf24bit;
    case 32:
      return pf32bit;
    default:
      throw EInvalidGraphic("Bitmap image is not valid");
  }
}

// The DIB compression values accepted here, followed by the sizes of the info header and the file
// header.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kFileHeaderSize = 14;

}  // namespace

int BitsPerPixel(TPixelFormat format) {
  switch (format) {
    case pf1bit:
      return 1;
    case pf4bit:
      return 4;
    case pf8bit:
      return 8;
    case pf15bit:
    case pf16bit:
      return 16;
    case pf32bit:
      return 32;
    default:
      // pf24bit, pfDevice and pfCustom all land here as 24 bits.
      return 24;
  }
}

std::int64_t DibStride(std::int64_t width, int bitsPerPixel) {
  // Rounds the bit width up to whole 32-bit words. For example, 10 pixels at 24 bits is 240 bits,
  // (240+31)/32 = 8 words, so 32 bytes.
  const std::int64_t stride = (width * bitsPerPixel + 31) / 32 * 4;
  return stride > std::numeric_limits<int>::max() ? -1 : stride;
}

// --- TCanvas ---

void TCanvas::StretchDraw(const TRect& rect, TGraphic& graphic) {
  graphic.Draw(*this, rect);
}

void TCanvas::Draw(int x, int y, TGraphic& graphic) {
  // Draws at the graphic's own size, so there is no scaling.
  graphic.Draw(*this, TRect{x, y, x + graphic.Width(), y + graphic.Height()});
}

TColor TCanvas::Pixel(int x, int y) const {
  // Reads outside the target give clNone and writes there are dropped, so drawing may run past the
  // edges.
  if (x < 0 || y < 0 || x >= target_.Width() || y >= target_.Height()) return clNone;
  return target_.Pixel(x, y);
}

void TCanvas::SetPixel(int x, int y, TColor color) {
  if (x < 0 || y < 0 || x >= target_.Width() || y >= target_.Height()) return;
  target_.SetPixel(x, y, color);
}

// --- TBitmap ---

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

TBitmap::Pixels TBitmap::Allocate(std::int64_t stride, int height) {
  // Refuses more than 2^31 bytes, or a negative stride from DibStride, before allocating anything.
  if (stride < 0 || stride * height > kMaxBitmapBytes) {
    throw EOutOfResources("Out of system resources: bitmap too large");
  }
  // At least one byte is allocated, so even a zero-height bitmap has a non-null buffer.
  const auto bytes = static_cast<std::size_t>(std::max<std::int64_t>(stride * height, 1));
  // calloc: fresh pages come zeroed from the system, so large bitmaps cost no clearing pass.
  Pixels pixels(static_cast<std::uint8_t*>(std::calloc(bytes, 1)));
  if (!pixels) throw EOutOfResources("Out of system resources: bitmap too large");
  return pixels;
}

void TBitmap::Relayout(TPixelFormat format, int width, int height) {
  if (width < 0 || height < 0) throw EInvalidGraphic("Invalid bitmap size");
  const std::int64_t stride = DibStride(width, BitsPerPixel(format));
  Pixels fresh = Allocate(stride, height);
  // Rows and columns beyond the old size stay zeroed by calloc, which means black or index 0.
  const int keepRows = std::min(height, height_);
  if (format == pixelFormat_) {
    // Same format: each kept row is copied byte for byte, up to the shorter stride. For example,
    // widening 24-bit pixels from 10 to 20 copies 32 of each new 60-byte row.
    const auto keepBytes = static_cast<std::size_t>(std::min<std::int64_t>(stride, stride_));
    for (int y = 0; y < keepRows; ++y) {
      std::memcpy(fresh.get() + y * stride, ScanLine(y), keepBytes);
    }
    bits_ = std::move(fresh);
  } else {
    // Another layout: carry the picture over by colour.
    TBitmap old;
    // The old buffer moves into a temporary bitmap, and this one switches to the new layout first.
    // SetPixel must see the new format and stride while old.Pixel still reads the old ones. The
    // colour table stays here, so palette targets pick the nearest entry.
    old.pixelFormat_ = pixelFormat_;
    old.width_ = width_;
    old.height_ = height_;
    old.stride_ = stride_;
    old.bits_ = std::move(bits_);
    old.colorTable_ = colorTable_;
    bits_ = std::move(fresh);
    pixelFormat_ = format;
    stride_ = static_cast<int>(stride);
    width_ = width;
    height_ = height;
    const int keepCols = std::min(width, old.width_);
    for (int y = 0; y < keepRows; ++y) {
      for (int x = 0; x < keepCols; ++x) SetPixel(x, y, old.Pixel(x, y));
    }
  }
  // Commits the layout; the same-format branch reaches here with only bits_ replaced.
  pixelFormat_ = format;
  stride_ = static_cast<int>(stride);
  width_ = width;
  height_ = height;
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  // Unchanged values return early, so no reallocation and no change notification happen.
  if (format == pixelFormat_) return;
  Relayout(format, width_, height_);
  Changed(this);
}

void TBitmap::SetSize(int width, int height) {
  if (width == width_ && height == height_) return;
  Relayout(pixelFormat_, width, height);
  Changed(this);
}

std::uint8_t* TBitmap::ScanLine(int row) {
  // Every pixel accessor comes through here, so a bad row throws instead of reading outside the
  // buffer.
  if (row < 0 || row >= height_) throw EInvalidGraphicOperation("Scan line index out of range");
  return bits_.get() + static_cast<std::ptrdiff_t>(row) * stride_;
}

const std::uint8_t* TBitmap::ScanLine(int row) const {
  // The const overload reuses the checked non-const one.
  return const_cast<TBitmap*>(this)->ScanLine(row);
}

void TBitmap::Clear() {
  bits_.reset();
  width_ = height_ = stride_ = 0;
  colorTable_.clear();
  transparentColor_ = clDefault;
  transparentMode_ = tmAuto;
  TGraphic::DoSetTransparent(false);
  Changed(this);
}

void TBitmap::DoSetPalette(const TPalette& value) {
  // Entries past kMaxPaletteEntries are dropped.
  colorTable_.assign(value.begin(), value.begin() + std::min<std::ptrdiff_t>(
                                                        static_cast<std::ptrdiff_t>(value.size()),
                                                        kMaxPaletteEntries));
  SetPaletteModified(true);
  Changed(this);
}

TColor TBitmap::TransparentColor() const {
  if (transparentMode_ == tmFixed) return transparentColor_;
  // Auto mode takes the bottom-left pixel, since row height_-1 is the bottom one.
  return Empty() ? clDefault : Pixel(0, height_ - 1);
}

void TBitmap::SetTransparentColor(TColor color) {
  transparentColor_ = color;
  // Setting clDefault switches back to auto mode.
  transparentMode_ = color == clDefault ? tmAuto : tmFixed;
  Changed(this);
}

void TBitmap::SetTransparentMode(TTransparentMode mode) {
  transparentMode_ = mode;
  Changed(this);
}

void TBitmap::Changed(TObject* sender) {
  // While notification is off, changes are not passed to the base class.
  if (notifyChanges_) TGraphic::Changed(sender);
}

std::uint32_t TBitmap::PixelValue(int x, int y) const {
  const std::uint8_t* row = ScanLine(y);
  switch (pixelFormat_) {
    case pf1bit:
      // 1-bit pixels are packed most significant bit first. At 4 bits, an even x takes the high
      // nibble.
      return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case pf4bit:
      return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xFu;
    case pf8bit:
      return row[x];
    case pf15bit:
    case pf16bit:
      return GetLE16(row + 2 * x);
    case pf32bit:
      // The fourth byte of a 32-bit pixel is ignored, and SetPixelValue leaves it untouched.
      return GetLE32(row + 4 * x) & 0xFFFFFFu;
    default:
      return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
  }
}

void TBitmap::SetPixelValue(int x, int y, std::uint32_t value) {
  std::uint8_t* row = ScanLine(y);
  switch (pixelFormat_) {
    case pf1bit: {
      const auto bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
      row[x >> 3] =
          static_cast<std::uint8_t>((value & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
      break;
    }
    case pf4bit: {
      const int shift = (x & 1) ? 0 : 4;
      row[x >> 1] =
          static_cast<std::uint8_t>((row[x >> 1] & ~(0xF << shift)) | ((value & 0xF) << shift));
      break;
    }
    case pf8bit:
      row[x] = static_cast<std::uint8_t>(value);
      break;
    case pf15bit:
    case pf16bit:
      row[2 * x] = static_cast<std::uint8_t>(value);
      row[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
      break;
    case pf32bit:
      row[4 * x] = static_cast<std::uint8_t>(value);
      row[4 * x + 1] = static_cast<std::uint8_t>(value >> 8);
      row[4 * x + 2] = static_cast<std::uint8_t>(value >> 16);
      break;
    default:
      row[3 * x] = static_cast<std::uint8_t>(value);
      row[3 * x + 1] = static_cast<std::uint8_t>(value >> 8);
      row[3 * x + 2] = static_cast<std::uint8_t>(value >> 16);
      break;
  }
}

TColor TBitmap::Pixel(int x, int y) const {
  const std::uint32_t v = PixelValue(x, y);
  switch (pixelFormat_) {
    case pf1bit:
    case pf4bit:
    case pf8bit: {
      if (v < colorTable_.size()) {
        const TRGBQuad& q = colorTable_[v];
        return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
      }
      // No colour table: the index reads as a gray level.
      const int maxIndex = (1 << BitsPerPixel(pixelFormat_)) - 1;
      const auto g = static_cast<std::uint8_t>(v * 255 / static_cast<std::uint32_t>(maxIndex));
      return RGB(g, g, g);
    }
    case pf15bit:
      return RGB(Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31));
    case pf16bit:
      return RGB(Widen5((v >> 11) & 31), Widen6((v >> 5) & 63), Widen5(v & 31));
    default:  // 0x00RRGGBB as stored (blue first in memory)
      return RGB(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                 static_cast<std::uint8_t>(v));
  }
}

int TBitmap::NearestPaletteIndex(TColor color) const {
  // A palette-index colour returns its low byte directly. Otherwise the search uses the sum of
  // channel differences, and ties keep the earlier entry. An empty table gives 0.
  if (IsPaletteIndex(color)) return color & 0xFF;
  int best = 0;
  int bestDistance = std::numeric_limits<int>::max();
  for (std::size_t i = 0; i < colorTable_.size(); ++i) {
    const TRGBQuad& q = colorTable_[i];
    const int distance = std::abs(q.rgbRed - GetRValue(color)) +
                         std::abs(q.rgbGreen - GetGValue(color)) +
                         std::abs(q.rgbBlue - GetBValue(color));
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int>(i);
      if (distance == 0) break;
    }
  }
  return best;
}

void TBitmap::SetPixel(int x, int y, TColor color) {
  const std::uint32_t r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  switch (pixelFormat_) {
    case pf1bit:
    case pf4bit:
    case pf8bit:
      if (colorTable_.empty() && !IsPaletteIndex(color)) {
        const int bits = BitsPerPixel(pixelFormat_);
        // Without a table, the colour becomes a luminance byte whose weights sum to 256, and its
        // top bits are kept. Mid-gray 128 stays 128, which is 8 at 4 bits and 0 at 1 bit.
        SetPixelValue(x, y, ((r * 77 + g * 150 + b * 29) >> 8) >> (8 - bits));
      } else {
        SetPixelValue(x, y, static_cast<std::uint32_t>(NearestPaletteIndex(color)));
      }
      break;
    case pf15bit:
      // Each channel is truncated to 5 (or 6) bits. Reading back through Widen5 maps 255 to 31 and
      // back to 255.
      SetPixelValue(x, y, ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
      break;
    case pf16bit:
      SetPixelValue(x, y, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
      break;
    default:
      SetPixelValue(x, y, (r << 16) | (g << 8) | b);
      break;
  }
}

void TBitmap::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TBitmap*>(&source);
  // Other graphic kinds are left to the base class.
  if (!other) {
    TGraphic::Assign(source);
    return;
  }
  if (other == this) return;
  // The copy is allocated before any member changes, so an allocation failure leaves this bitmap
  // as it was.
  Pixels fresh = Allocate(other->stride_, other->height_);
  if (other->bits_) {
    std::memcpy(fresh.get(), other->bits_.get(),
                static_cast<std::size_t>(other->stride_) * other->height_);
  }
  bits_ = std::move(fresh);
  pixelFormat_ = other->pixelFormat_;
  width_ = other->width_;
  height_ = other->height_;
  stride_ = other->stride_;
  colorTable_ = other->colorTable_;
  transparentColor_ = other->transparentColor_;
  transparentMode_ = other->transparentMode_;
  TGraphic::DoSetTransparent(other->Transparent());
  SetPaletteModified(true);
  Changed(this);
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) {
  if (Empty() || rect.Width() <= 0 || rect.Height() <= 0) return;
  TBitmap& target = canvas.Target();
  const bool transparent = Transparent();
  const TColor key = TransparentColor();
  // A palette index key in a 1-, 4- or 8-bit bitmap is compared against raw indices. Any other key
  // is compared by colour on its low 24 bits.
  const bool keyIsIndex = IsPaletteIndex(key) && pixelFormat_ <= pf8bit && pixelFormat_ != pfDevice;
  // Rows and columns are clipped to the target and to zero, so an off-screen rect costs nothing.
  for (int ty = std::max(rect.Top, 0); ty < std::min(rect.Bottom, target.Height()); ++ty) {
    // Nearest-neighbour scaling: with a rect 20 high and a bitmap 10 high, target row Top+7 reads
    // source row 7*10/20 = 3. 64-bit math keeps the product from overflowing.
    const int sy =
        static_cast<int>(static_cast<std::int64_t>(ty - rect.Top) * height_ / rect.Height());
    for (int tx = std::max(rect.Left, 0); tx < std::min(rect.Right, target.Width()); ++tx) {
      const int sx =
          static_cast<int>(static_cast<std::int64_t>(tx - rect.Left) * width_ / rect.Width());
      if (transparent) {
        const bool isKey = keyIsIndex ? PixelValue(sx, sy) == static_cast<std::uint32_t>(key & 0xFF)
                                      : Pixel(sx, sy) == (key & 0xFFFFFF);
        if (isKey) continue;
      }
      target.SetPixel(tx, ty, Pixel(sx, sy));
    }
  }
  // The target is notified once after all pixels are written, not once per pixel.
  target.Changed(&target);
}

std::vector<std::uint8_t> TBitmap::ToPackedDib() const {
  const int bits = BitsPerPixel(pixelFormat_);
  // Only 5-6-5 is written with BI_BITFIELDS and three masks; pf15bit goes out as plain 16-bit RGB.
  const bool bitfields = pixelFormat_ == pf16bit;
  const std::size_t imageBytes = static_cast<std::size_t>(stride_) * height_;
  std::vector<std::uint8_t> out;
  out.reserve(kInfoHeaderSize + 12 + colorTable_.size() * 4 + imageBytes);
  PutLE32(out, kInfoHeaderSize);
  PutLE32(out, static_cast<std::uint32_t>(width_));
  // Fields written in order: header size, width, height, one plane, bit count, compression, image
  // bytes, two zero resolutions, colours used, and zero important colours.
  PutLE32(out, static_cast<std::uint32_t>(height_));  // positive: rows bottom-up
  PutLE16(out, 1);
  PutLE16(out, static_cast<std::uint32_t>(bits));
  PutLE32(out, bitfields ? kBiBitfields : kBiRgb);
  PutLE32(out, static_cast<std::uint32_t>(imageBytes));
  PutLE32(out, 0);
  PutLE32(out, 0);
  PutLE32(out, static_cast<std::uint32_t>(colorTable_.size()));
  PutLE32(out, 0);
  if (bitfields) {
    PutLE32(out, 0xF800);
    PutLE32(out, 0x07E0);
    PutLE32(out, 0x001F);
  }
  for (const TRGBQuad& q : colorTable_) {
    out.insert(out.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, 0});
  }
  // Rows are written last to first, because a positive DIB height means bottom-up while row 0 here
  // is the top.
  for (int y = height_ - 1; y >= 0; --y) {
    const std::uint8_t* row = ScanLine(y);
    out.insert(out.end(), row, row + stride_);
  }
  return out;
}

void TBitmap::FromPackedDib(const std::uint8_t* data, std::size_t size) {
  // The stated header size must be at least 40 bytes and must fit in the data. Larger headers are
  // skipped over.
  if (size < kInfoHeaderSize || GetLE32(data) < kInfoHeaderSize || GetLE32(data) > size) {
    throw EInvalidGraphic("Bitmap image is not valid");
  }
  const std::size_t headerSize = GetLE32(data);
  const auto width = static_cast<std::int32_t>(GetLE32(data + 4));
  const auto rawHeight = static_cast<std::int32_t>(GetLE32(data + 8));
  const int bits = GetLE16(data + 14);
  const std::uint32_t compression = GetLE32(data + 16);
  std::size_t colors = GetLE32(data + 32);
  // INT32_MIN is refused because its negation overflows. A negative height means top-down rows.
  if (width < 0 || rawHeight == std::numeric_limits<std::int32_t>::min() ||
      (compression != kBiRgb && compression != kBiBitfields)) {
    throw EInvalidGraphic("Bitmap image is not valid");
  }
  const bool topDown = rawHeight < 0;
  const int height = topDown ? -rawHeight : rawHeight;
  std::size_t offset = headerSize;
  bool is565 = false;
  if (compression == kBiBitfields) {
    if (offset + 12 > size) throw EInvalidGraphic("Bitmap image is not valid");
    // A green mask of 0x07E0 marks 5-6-5. Any other mask is read as 5-5-5.
    is565 = GetLE32(data + offset + 4) == 0x07E0;
    offset += 12;
  }
  const TPixelFormat format = FormatOfBitCount(bits, is565);
  // For 8 bits or fewer, zero colours means a full table, for example 256 at 8 bits. Above 8 bits,
  // the count is forced to 0, so no table is read.
  if (bits <= 8 && colors == 0) colors = std::size_t{1} << bits;
  if (bits > 8) colors = std::min<std::size_t>(colors, 0);
  if (colors > kMaxPaletteEntries || offset + colors * 4 > size)
    throw EInvalidGraphic("Bitmap image is not valid");
  TPalette table(colors);
  for (std::size_t i = 0; i < colors; ++i) {
    const std::uint8_t* q = data + offset + i * 4;
    table[i] = TRGBQuad{q[0], q[1], q[2], 0};
  }
  offset += colors * 4;
  const std::int64_t stride = DibStride(width, bits);
  if (stride < 0 ||
      static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height) > size - offset) {
    throw EInvalidGraphic("Bitmap image is not valid");
  }
  TBitmap result;
  // Everything is built in a temporary and taken by Assign, so a throw anywhere above leaves this
  // bitmap untouched.
  result.Relayout(format, width, height);
  result.colorTable_ = std::move(table);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = data + offset + static_cast<std::size_t>(stride) * y;
    std::memcpy(result.ScanLine(topDown ? y : height - 1 - y), src,
                static_cast<std::size_t>(stride));
  }
  Assign(result);
}

void TBitmap::SaveToStream(TStream& stream) {
  const std::vector<std::uint8_t> dib = ToPackedDib();
  // The pixel offset counts the 14-byte file header, the 40-byte info header, 4 bytes per table
  // entry, and 12 more for the 5-6-5 masks.
  std::size_t bitsOffset = kFileHeaderSize + kInfoHeaderSize + colorTable_.size() * 4;
  if (pixelFormat_ == pf16bit) bitsOffset += 12;
  std::vector<std::uint8_t> header{'B', 'M'};
  PutLE32(header, static_cast<std::uint32_t>(kFileHeaderSize + dib.size()));
  PutLE32(header, 0);
  PutLE32(header, static_cast<std::uint32_t>(bitsOffset));
  stream.WriteBuffer(header.data(), static_cast<std::int64_t>(header.size()));
  stream.WriteBuffer(dib.data(), static_cast<std::int64_t>(dib.size()));
}

void TBitmap::LoadFromStream(TStream& stream) {
  // Reads the whole rest of the stream, which must hold at least both headers (54 bytes).
  const std::int64_t left = stream.Size() - stream.Position();
  if (left < static_cast<std::int64_t>(kFileHeaderSize + kInfoHeaderSize)) {
    throw EInvalidGraphic("Bitmap image is not valid");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(left));
  stream.ReadBuffer(bytes.data(), left);
  if (bytes[0] != 'B' || bytes[1] != 'M') throw EInvalidGraphic("Bitmap image is not valid");
  // The file header's size and offset fields are not used; the packed DIB after it is parsed
  // instead.
  FromPackedDib(bytes.data() + kFileHeaderSize, bytes.size() - kFileHeaderSize);
}

void TBitmap::LoadFromClipboardFormat(TClipboardFormat format, const TClipboardData& data,
                                      const TPalette&) {
  // CF_BITMAP data is also parsed as a packed DIB. A null data handle throws.
  if ((format != CF_DIB && format != CF_BITMAP) || !data) {
    throw EInvalidGraphic("Unsupported clipboard format");
  }
  FromPackedDib(data->data(), data->size());
}

void TBitmap::SaveToClipboardFormat(TClipboardFormat& format, TClipboardData& data,
                                    TPalette& palette) {
  // Always saves as CF_DIB, and the palette receives a copy of the colour table.
  format = CF_DIB;
  data = std::make_shared<const std::vector<std::uint8_t>>(ToPackedDib());
  palette = colorTable_;
}

}  // namespace framework

/*
 * Reads a PNG from a stream into a bitmap, or reads only the chunks when no bitmap is given. Run
 * sets up the read and always ends through ReleaseRun, whether decoding succeeds or throws. Decode
 * walks the chunks and hands each to Dispatch, which checks chunk order through flags_ and calls a
 * reader. The readers consume bytes only through the Chunk helpers, so chunkRemaining_ stays equal
 * to the chunk's unread bytes, and Decode skips whatever is left. Header, palette and transparency
 * fields set here steer ReadImage. After the last chunk, a transparent color or a palette mask is
 * applied to the bitmap.
 */
#include "png/GLDPNGStream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>
#include <limits>
#include <utility>

#include "png/GLDPNGReadShared.h"

namespace gldpng {

using framework::TBitmap;
using framework::TColor;

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {137, 80, 78, 71, 13, 10, 26, 10};

// Chunk flags of a run.
constexpr unsigned kSeenIHDR = 1;
constexpr unsigned kSeenIEND = 4;
constexpr unsigned kSeenPLTE = 8;
constexpr unsigned kSeenTpNG = 16;

constexpr std::uint32_t kDor3 = ChunkType("DOR3");

}  // namespace

// gmtime_r fills a broken-down UTC time. Its year counts from 1900 and its month from 0, hence the
// offsets.
TGLDPNGTime CurrentUtcTime() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return TGLDPNGTime{
      static_cast<std::uint16_t>(utc.tm_year + 1900), static_cast<std::uint8_t>(utc.tm_mon + 1),
      static_cast<std::uint8_t>(utc.tm_mday),         static_cast<std::uint8_t>(utc.tm_hour),
      static_cast<std::uint8_t>(utc.tm_min),          static_cast<std::uint8_t>(utc.tm_sec)};
}

TGLDPNGReadStream::TGLDPNGReadStream() = default;
TGLDPNGReadStream::~TGLDPNGReadStream() = default;

// A null bitmap means header-only: chunks are read, but the image data is not decoded.
void TGLDPNGReadStream::Run(TBitmap* bitmap, framework::TStream& stream, std::int64_t count) {
  bitmap_ = bitmap;
  headerOnly_ = bitmap == nullptr;
  // The bitmap changes many times while decoding; its holders hear of it once, afterwards.
  const bool notify = bitmap ? bitmap->NotifyChanges() : false;
  // The caller's notify setting is restored on both the success and the exception path.
  if (bitmap) bitmap->SetNotifyChanges(false);
  StartRead(stream, count);
  try {
    Decode();
  } catch (...) {
    ReleaseRun();
    if (bitmap) bitmap->SetNotifyChanges(notify);
    throw;
  }
  ReleaseRun();
  if (bitmap) bitmap->SetNotifyChanges(notify);
}

void TGLDPNGReadStream::ReleaseRun() {
  pipeline_.reset();  // the inflating thread ends before what it works on goes
  cursor_.reset();
  inflater_.End();
  rows_.reset();
  current_ = previous_ = converted_ = maskRow_ = nullptr;
  palette_.clear();
  palette_.shrink_to_fit();
  maskTarget_ = nullptr;
  FinishRead();
}

// Resets everything a previous run may have left. -1 stands for no color, and 255 marks every
// palette entry opaque until a tRNS says otherwise.
void TGLDPNGReadStream::ClearState() {
  flags_ = 0;
  chunkRemaining_ = 0;
  rowDecoded_ = false;
  width_ = height_ = bitDepth_ = bitmapBits_ = sourceBits_ = sourceDepth_ = 0;
  transparentColor_ = backgroundColor_ = -1;
  baseColorType_ = -1;
  hasAlpha_ = isGray_ = grayIndexMode_ = maskNeeded_ = false;
  interlace_ = 0;
  comment_.clear();
  gamma_ = 0;
  significantBits_ = 0;
  pixelsPerUnitX_ = pixelsPerUnitY_ = 0;
  pixelUnit_ = 0;
  rowKey_.clear();
  paletteAlpha_.fill(255);
  if (ModifiedTime) *ModifiedTime = TGLDPNGTime{};
  if (Chromaticities) Chromaticities->fill(0);
  if (GIFExtension) GIFExtension->fill(0);
  palette_.clear();
  maskTarget_ = nullptr;
}

void TGLDPNGReadStream::Decode() {
  ResetProgress();
  OpenPhase(TGLDProgress::pkBytes, 0, 30);
  ClearState();
  if (CheckSignature) CheckPngSignature();
  // The loop ends at IEND, at the end of the data or on a stop.
  while (!EndOfData() && !Stopped() && !(flags_ & kSeenIEND)) {
    chunkRemaining_ = ReadDWord();
    const std::uint32_t type = ReadDWord();
    if (EndOfData()) break;  // cut inside a chunk header: keep what was decoded
    Dispatch(type);
    // A reader that took only part of the chunk leaves the rest to be skipped here. That also
    // covers chunks passed over unread.
    if (chunkRemaining_ > 0) Skip(chunkRemaining_);
    ReadDWord();  // the CRC, never checked
  }
  // Data that ends before a single row is no picture; without IEND it was cut short.
  if (!headerOnly_ && !Stopped() && !(flags_ & kSeenIEND) && !rowDecoded_)
    throw EGLDPNG(kErrReadImage);
  // The bitmap is only touched when an image was decoded into it; transparency read before
  // the image data applies to it even when the data ends right after it.
  if (!headerOnly_ && !Stopped() && (flags_ & kImageDone) && bitmap_) {
    // Only images without an alpha channel get a transparent color. A palette color carries
    // kPaletteIndexFlag.
    if (!hasAlpha_ && transparentColor_ != -1) {
      bitmap_->SetTransparent(true);
      bitmap_->SetTransparentColor(transparentColor_);
    }
    if (maskNeeded_ && maskTarget_) {
      FillMaskFromPalette();
      // From here on, the image counts as having alpha, carried by the filled mask.
      hasAlpha_ = true;
    }
  }
  EndProgress();
}

void TGLDPNGReadStream::CheckPngSignature() {
  std::array<std::uint8_t, 8> head{};
  if (ReadBlock(head.data(), 8) != 8 || head != kSignature)
    throw EGLDPNG("PNG LoadStream: Not PNG Format");
}

// Each helper lowers chunkRemaining_ by the size it reads, keeping the count in step with the
// bytes consumed. ChunkBlock also reports a short read.
std::uint8_t TGLDPNGReadStream::ChunkByte() {
  chunkRemaining_ -= 1;
  return ReadByte();
}
std::uint16_t TGLDPNGReadStream::ChunkWord() {
  chunkRemaining_ -= 2;
  return ReadWord();
}
std::uint32_t TGLDPNGReadStream::ChunkDWord() {
  chunkRemaining_ -= 4;
  return ReadDWord();
}
bool TGLDPNGReadStream::ChunkBlock(void* dest, std::int64_t n) {
  chunkRemaining_ -= n;
  return ReadBlock(dest, n) == n;
}

// Gives the fewest bytes each reader takes for itself. Example: bKGD needs 2 bytes for gray, 6 for
// RGB and 1 for a palette index. A palette tRNS varies in length and is limited by
// ReadTransparency instead.
std::int64_t TGLDPNGReadStream::LayoutSize(std::uint32_t type) const {
  switch (type) {
    case ChunkType("IHDR"):
      return 13;
    case ChunkType("gAMA"):
    case ChunkType("tpNG"):
      return 4;
    case ChunkType("pHYs"):
      return 9;
    case ChunkType("sBIT"):
      return hasAlpha_ ? 4 : 3;
    case ChunkType("bKGD"):
      return baseColorType_ == 0 ? 2 : baseColorType_ == 2 ? 6 : 1;
    case ChunkType("tRNS"):
      return baseColorType_ == 0 ? 2 : baseColorType_ == 2 ? 6 : 0;
    default:
      return 0;  // the handler reads what the length allows
  }
}

void TGLDPNGReadStream::Dispatch(std::uint32_t type) {
  // A chunk too short for its fields is passed over whole: reading on would take the next
  // chunk's bytes for its own.
  if (chunkRemaining_ < LayoutSize(type)) return;
  // Most ancillary chunks count only after IHDR and before the image data. Some of them also only
  // before PLTE.
  const bool header = flags_ & kSeenIHDR;
  const bool open = header && !(flags_ & kImageDone);  // header read, image not yet
  const bool beforePalette = open && !(flags_ & kSeenPLTE);
  const std::int64_t length = chunkRemaining_;
  switch (type) {
    case ChunkType("IHDR"):
      ReadHeader();
      break;
    case ChunkType("PLTE"):
      // A palette is taken once, for truecolor and palette images, and for 8-bit gray with alpha
      // only in gray index mode.
      if (beforePalette && (baseColorType_ == 2 || baseColorType_ == 3 ||
                            (isGray_ && hasAlpha_ && bitDepth_ == 8 && grayIndexMode_))) {
        ReadPalette();
      }
      break;
    case ChunkType("IDAT"):
      // An IDAT before IHDR reaches ChooseLayout with color type -1 and throws there.
      if (!(flags_ & kImageDone)) ReadImage();
      break;
    case ChunkType("IEND"):
      flags_ |= kSeenIEND;
      break;
    case ChunkType("tRNS"):
      // A tRNS is ignored when the pixels carry their own alpha.
      if (open && !hasAlpha_) ReadTransparency();
      break;
    case ChunkType("bKGD"):
      if (open) ReadBackground();
      break;
    case ChunkType("sBIT"):
      if (beforePalette && (baseColorType_ == 2 || baseColorType_ == 3)) ReadSignificantBits();
      break;
    case ChunkType("gAMA"):
      // The value is stored as a fraction of 100000. Example: 45455 gives 0.45455.
      if (beforePalette) gamma_ = ChunkDWord() / 100000.0;
      break;
    case ChunkType("cHRM"):
      if (beforePalette && length == 32 && Chromaticities) {
        for (std::uint32_t& v : *Chromaticities) v = ChunkDWord();
      }
      break;
    case ChunkType("pHYs"):
      if (open) {
        pixelsPerUnitX_ = ChunkDWord();
        pixelsPerUnitY_ = ChunkDWord();
        pixelUnit_ = ChunkByte();
      }
      break;
    case ChunkType("tIME"):
      // Seven bytes: a 2-byte year followed by five single bytes.
      if (length == 7 && ModifiedTime) {
        ModifiedTime->Year = ChunkWord();
        ModifiedTime->Month = ChunkByte();
        ModifiedTime->Day = ChunkByte();
        ModifiedTime->Hour = ChunkByte();
        ModifiedTime->Minute = ChunkByte();
        ModifiedTime->Second = ChunkByte();
      }
      break;
    case ChunkType("gIFg"):
      if (beforePalette && length == 4 && GIFExtension) ChunkBlock(GIFExtension->data(), 4);
      break;
    case ChunkType("tEXt"):
      ReadText();
      break;
    case ChunkType("tpNG"):
      // Only the first tpNG is read, whether it turns out valid or not.
      if (open && !(flags_ & kSeenTpNG)) ReadPrivate();
      break;
    default:
      break;  // unknown chunks, critical or not, are passed over
  }
}

// Only the low three color-type bits are looked at. Types 1, 5 and 7 are rejected. Bit 4 is alpha,
// so type 6 gives truecolor with alpha and type 4 gray with alpha.
void TGLDPNGReadStream::ReadHeader() {
  if (flags_ & kSeenIHDR) throw EGLDPNG("Read Header(PNG): appear two IHDR");
  width_ = static_cast<std::int32_t>(ChunkDWord());
  height_ = static_cast<std::int32_t>(ChunkDWord());
  bitDepth_ = ChunkByte();
  const int colorType = ChunkByte() & 7;
  if (colorType == 1 || colorType == 5 || colorType == 7)
    throw EGLDPNG("Read Header(PNG): Error ColorType");
  hasAlpha_ = (colorType & 4) != 0;
  baseColorType_ = hasAlpha_ ? (colorType & 3) : colorType;
  isGray_ = baseColorType_ == 0;
  if (ChunkByte() > 1) throw EGLDPNG("Read Header(PNG): not support Compression");
  if (ChunkByte() > 1) throw EGLDPNG("Read Header(PNG): not supprt Filter");
  interlace_ = ChunkByte();
  if (interlace_ > 1) throw EGLDPNG("Read Header(PNG): not interlace type");
  sourceDepth_ = bitDepth_;
  flags_ |= kSeenIHDR;
  ReportProgress(Position());
}

void TGLDPNGReadStream::ReadPalette() {
  // At most 256 triples are read. Bytes past the last whole triple are left for Decode's skip. PNG
  // gives red first, and the quad is stored blue first.
  const auto entries = static_cast<int>(std::min<std::int64_t>(chunkRemaining_ / 3, 256));
  std::array<std::uint8_t, 768> rgb{};
  if (entries > 0 && !ChunkBlock(rgb.data(), entries * 3)) return;
  palette_.assign(static_cast<std::size_t>(entries), framework::TRGBQuad{});
  for (int i = 0; i < entries; ++i) {
    const std::uint8_t* p = rgb.data() + 3 * i;
    palette_[static_cast<std::size_t>(i)] = framework::TRGBQuad{p[2], p[1], p[0], 0};
  }
  flags_ |= kSeenPLTE;
}

// Scales the sample to 8 bits and repeats it in all three bytes. Example: 4-bit sample 10 gives 10
// * 17 = 170, so 0xAAAAAA. 16 bits keep the high byte.
TColor TGLDPNGReadStream::GrayColor(std::uint32_t sample) const {
  std::uint32_t g = sample;
  switch (bitDepth_) {
    case 1:
      g = sample * 255;
      break;
    case 2:
      g = sample * 85;
      break;
    case 4:
      g = sample * 17;
      break;
    case 16:
      g = sample >> 8;
      break;
    default:
      break;
  }
  return static_cast<TColor>((g & 0xFF) * 0x010101);
}

// Red goes in the low byte and blue in the third. At 16 bits each sample keeps its high byte, for
// example 0x1234 gives 0x12.
TColor TGLDPNGReadStream::RgbColor(std::uint32_t r, std::uint32_t g, std::uint32_t b) const {
  const int shift = bitDepth_ == 16 ? 8 : 0;
  return static_cast<TColor>(((r >> shift) & 0xFF) | (((g >> shift) & 0xFF) << 8) |
                             (((b >> shift) & 0xFF) << 16));
}

void TGLDPNGReadStream::ReadTransparency() {
  const std::int64_t length = chunkRemaining_;
  switch (baseColorType_) {
    case 0:
      transparentColor_ = GrayColor(ChunkWord());
      break;
    case 2: {
      const std::uint32_t r = ChunkWord(), g = ChunkWord(), b = ChunkWord();
      transparentColor_ = RgbColor(r, g, b);
      break;
    }
    case 3: {
      // Only as many alpha bytes as there are palette entries are taken. Before PLTE that is none,
      // yet the result is still marked pending for PreparePalette.
      const std::int64_t n =
          std::min<std::int64_t>(length, static_cast<std::int64_t>(palette_.size()));
      if (n > 0) ChunkBlock(paletteAlpha_.data(), n);
      transparentColor_ = kPaletteTrnsPending;
      break;
    }
    default:
      break;
  }
}

void TGLDPNGReadStream::ReadBackground() {
  switch (baseColorType_) {
    case 0: {
      const std::uint32_t sample = ChunkWord();
      // In gray index mode the sample is a palette index, not a gray level.
      backgroundColor_ = grayIndexMode_
                             ? static_cast<TColor>(framework::kPaletteIndexFlag + (sample & 0xFF))
                             : GrayColor(sample);
      break;
    }
    case 2: {
      const std::uint32_t r = ChunkWord(), g = ChunkWord(), b = ChunkWord();
      backgroundColor_ = RgbColor(r, g, b);
      break;
    }
    case 3:
      backgroundColor_ = framework::kPaletteIndexFlag + ChunkByte();
      break;
    default:
      break;
  }
}

// Red goes in the low byte, as the 5-6-5 check in ChooseLayout expects. A fourth byte is read only
// with alpha.
void TGLDPNGReadStream::ReadSignificantBits() {
  std::uint32_t bits = ChunkByte();
  bits |= static_cast<std::uint32_t>(ChunkByte()) << 8;
  bits |= static_cast<std::uint32_t>(ChunkByte()) << 16;
  if (hasAlpha_) bits |= static_cast<std::uint32_t>(ChunkByte()) << 24;
  significantBits_ = bits;
}

// The length is checked against the data before anything is allocated.
void TGLDPNGReadStream::ReadText() {
  const std::int64_t length = chunkRemaining_;
  // A length beyond the data is never allocated: the skip that follows meets the end of data.
  if (length <= 0 || !CanRead(length)) return;
  std::string chunk(static_cast<std::size_t>(length), '\0');
  if (!ChunkBlock(chunk.data(), length)) return;
  const std::size_t zero = chunk.find('\0');
  // Only a keyword of exactly "Comment" before the first zero byte is kept.
  if (zero == std::string::npos || chunk.compare(0, zero, "Comment") != 0) return;
  const std::string text = chunk.substr(zero + 1);
  if (text.empty()) return;
  // Each comment ends in CRLF, and later ones are also preceded by one. Example: "a" then "b"
  // gives "a\r\n\r\nb\r\n".
  if (!comment_.empty()) comment_ += "\r\n";
  comment_ += text;
  comment_ += "\r\n";
}

void TGLDPNGReadStream::ReadPrivate() {
  flags_ |= kSeenTpNG;
  const std::int64_t length = chunkRemaining_;
  const std::uint32_t marker = ChunkDWord();
  // The chunk counts only if it has more than its 4-byte marker and the marker is DOR3.
  if (length <= 4 || marker != kDor3) return;
  if (ChunkByte() != 0) {
    // The configured RowKey is taken first; the handler may then replace it. A non-empty key with
    // OnReadRow set makes DecodePass call the hook for each row.
    rowKey_ = RowKey;
    if (OnRowKeyRequest) OnRowKeyRequest(this, rowKey_);
  }
  // An optional next byte of 1 turns on gray index mode, but only when GrayIndexRestore allows it.
  if (chunkRemaining_ > 0 && ChunkByte() == 1 && GrayIndexRestore) grayIndexMode_ = true;
}

}  // namespace gldpng

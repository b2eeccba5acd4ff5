// The PNG reader's image data: rows inflated, unfiltered, converted to the bitmap's layout
// and placed.
#include "png/GLDPNGStream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>
#include <limits>
#include <utility>

#include "platform/Processors.h"
#include "png/GLDPNGReadShared.h"

namespace gldpng {

using framework::TBitmap;
using framework::TColor;

namespace {

// Untrusted sizes: the most memory one image, its mask or its row buffers may take.
constexpr std::int64_t kMaxImageBytes = std::int64_t{1} << 30;
// Image data from which on a second thread inflates.
constexpr std::int64_t kPipelineBytes = std::int64_t{1} << 20;

// Messages for the depth checks in ChooseLayout. The gray message also covers a gray-with-alpha
// depth other than 8 or 16 once the 1, 2 and 4 cases have been rejected.
const char* const kErrBitdepthGray = "Read Header(PNG): Error Bitdepth";
const char* const kErrBitDepth = "Read Header(PNG): Error BitDepth";
const char* const kErrAlphaDepth = "Read Header(PNG): not Use AlphaChannel";

// Maps the bitmapBits_ values chosen by ChooseLayout (1, 4, 8, 16 or 24) to a pixel format. Every
// other value, 24 included, falls to 24-bit. There is no 2-bit case, which is why 2-bit samples
// are widened to 4.
framework::TPixelFormat FormatOfBits(int bits) {
  switch (bits) {
    case 1:
      return framework::pf1bit;
    case 4:
      return framework::pf4bit;
    case 8:
      return framework::pf8bit;
    case 16:
      return framework::pf16bit;
    default:
      return framework::pf24bit;
  }
}

// Builds evenly spaced gray levels from 0 up to 255. For 4 entries the step is 255/3 = 85, giving
// 0, 85, 170, 255; for 16 entries it is 17; for 256 it is 1. Needs at least 2 entries, since it
// divides by entries - 1.
framework::TPalette GrayRamp(int entries) {
  framework::TPalette ramp(static_cast<std::size_t>(entries));
  const int step = 255 / (entries - 1);
  for (int i = 0; i < entries; ++i) {
    const auto v = static_cast<std::uint8_t>(i * step);
    ramp[static_cast<std::size_t>(i)] = framework::TRGBQuad{v, v, v, 0};
  }
  return ramp;
}

// Each 2-bit sample widened to a nibble of the same value: one byte gives two.
constexpr std::array<std::uint16_t, 256> MakeWiden2To4() {
  std::array<std::uint16_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    // Worked example: b = 0xD8 holds the samples 3, 1, 2, 0 from the top bits down. hi = (3 << 4)
    // | 1 = 0x31 and lo = (2 << 4) | 0 = 0x20, so the entry is 0x3120: high byte first, each
    // nibble one pixel.
    const int hi = (((b >> 6) & 3) << 4) | ((b >> 4) & 3);
    const int lo = (((b >> 2) & 3) << 4) | (b & 3);
    table[static_cast<std::size_t>(b)] = static_cast<std::uint16_t>((hi << 8) | lo);
  }
  return table;
}
constexpr std::array<std::uint16_t, 256> kWiden2To4 = MakeWiden2To4();

// The mask stores inverted alpha, so an opaque sample (255) becomes 0 and a fully transparent one
// (0) becomes 255.
inline std::uint8_t Inverse(std::uint8_t alpha) {
  return static_cast<std::uint8_t>(255 - alpha);
}

// Reorders step-byte RGB(A) pixels with sampleBytes per sample into BGR, and alpha into the mask.
template <int kStep, int kSampleBytes, bool kAlpha>
void ToBgr(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* mask, int pixels) {
  // For 16-bit samples only each sample's first byte is taken. PNG stores samples big-endian, so
  // that is the high byte. The mask may be null, and then alpha is dropped.
  for (int i = 0; i < pixels; ++i, src += kStep, dst += 3) {
    dst[0] = src[2 * kSampleBytes];
    dst[1] = src[kSampleBytes];
    dst[2] = src[0];
    if constexpr (kAlpha) {
      if (mask) mask[i] = Inverse(src[3 * kSampleBytes]);
    }
  }
}

// 8-bit RGB to BGR a pixel per 32-bit word: byte-swapped, the word holds B, G, R in its
// top three bytes. Each 4-byte store spills into the next pixel, which overwrites it; the last
// pixel, whose spill would pass the row, goes byte by byte.
void RgbToBgr(const std::uint8_t* src, std::uint8_t* dst, int pixels) {
  // The word trick relies on little-endian loads and stores, so other hosts go byte by byte.
  if constexpr (std::endian::native != std::endian::little) {
    ToBgr<3, 1, false>(src, dst, nullptr, pixels);
    return;
  }
  int i = 0;
  // Worked example: source bytes R G B X load as X<<24 | B<<16 | G<<8 | R. Swapped, that is R<<24
  // | G<<16 | B<<8 | X, and shifted right by 8 it is R<<16 | G<<8 | B. Stored, it gives B, G, R,
  // 0. The loop stops one pixel early, so the 4-byte read and write of every other pixel stay
  // inside the next pixel.
  for (; i + 1 < pixels; ++i, src += 3, dst += 3) {
    std::uint32_t v = 0;
    std::memcpy(&v, src, 4);
    const std::uint32_t bgr = __builtin_bswap32(v) >> 8;
    std::memcpy(dst, &bgr, 4);
  }
  // The last pixel has no following pixel to absorb the fourth byte, so it is reordered on its
  // own.
  if (i < pixels) ToBgr<3, 1, false>(src, dst, nullptr, 1);
}

// Packs red into bits 11 to 15, green into bits 5 to 10 and blue into bits 0 to 4, low byte first.
// Example: R = 255, G = 128, B = 0 gives (31 << 11) | (32 << 5) = 0xFC00, stored as 0x00, 0xFC.
// With a 4-byte step, the fourth byte is alpha and goes to the mask.
template <int kStep>
void To565(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* mask, int pixels) {
  for (int i = 0; i < pixels; ++i, src += kStep, dst += 2) {
    const unsigned v = ((src[0] >> 3u) << 11) | ((src[1] >> 2u) << 5) | (src[2] >> 3u);
    dst[0] = static_cast<std::uint8_t>(v);
    dst[1] = static_cast<std::uint8_t>(v >> 8);
    if constexpr (kStep == 4) {
      if (mask) mask[i] = Inverse(src[3]);
    }
  }
}

// Keeps each gray sample's first byte (the high byte at 16 bits) as the 8-bit pixel, and the alpha
// sample's first byte, inverted, as the mask value.
template <int kSampleBytes>
void GrayAlpha(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* mask, int pixels) {
  for (int i = 0; i < pixels; ++i, src += 2 * kSampleBytes) {
    dst[i] = src[0];
    if (mask) mask[i] = Inverse(src[kSampleBytes]);
  }
}

// Spreads a pass's whole pixels over the bitmap row; a fixed size makes each copy a move.
template <int kBytes>
void PlacePixels(std::uint8_t* row, const std::uint8_t* src, const TGLDPass& pass, int pixels) {
  // Pass pixel k lands at column ColStart + k * ColStep; the source is packed, kBytes per pixel.
  std::uint8_t* out = row + pass.ColStart * kBytes;
  const auto step = static_cast<std::ptrdiff_t>(pass.ColStep) * kBytes;
  for (int k = 0; k < pixels; ++k, out += step, src += kBytes) std::memcpy(out, src, kBytes);
}

}  // namespace

// Counts the positions start, start + step, ... that lie below size, using ceiling division.
// Example: size 10, start 4, step 8 gives (10 - 4 + 7) / 8 = 1, so only column 4. When size is not
// above start, the result is 0.
int PassExtent(int size, int start, int step) {
  return size > start ? (size - start + step - 1) / step : 0;
}

// --- image data ---

void TGLDPNGReadStream::ChooseLayout() {
  // Sets three values from the header. sourceBits_ is the bits per pixel in the inflated rows,
  // bitmapBits_ is the bits per pixel in the bitmap, and conversion_ is how ConvertRow turns the
  // one into the other. Any unsupported depth throws here, before anything is allocated.
  const int depth = bitDepth_;
  const bool widenable = depth == 1 || depth == 2 || depth == 4 || depth == 8;
  switch (baseColorType_) {
    case 0:
      // Gray with alpha carries two samples per pixel, so 8-bit gives 16 source bits and 16-bit
      // gives 32.
      sourceBits_ = depth * (hasAlpha_ ? 2 : 1);
      if (hasAlpha_) {
        if (depth == 1 || depth == 2 || depth == 4) throw EGLDPNG(kErrAlphaDepth);
        if (depth != 8 && depth != 16) throw EGLDPNG(kErrBitdepthGray);
        conversion_ = depth == 8 ? rcGrayAlpha8 : rcGrayAlpha16;
        bitmapBits_ = 8;
      } else {
        if (!widenable && depth != 16) throw EGLDPNG(kErrBitdepthGray);
        // 2-bit gray is widened to 4-bit, 16-bit gray keeps its high byte in an 8-bit bitmap, and
        // 1, 4 and 8 bits are copied as they are.
        conversion_ = depth == 2 ? rc2To4 : depth == 16 ? rcGray16 : rcCopy;
        bitmapBits_ = depth == 2 ? 4 : depth == 16 ? 8 : depth;
      }
      break;
    case 2: {
      // Truecolor accepts only 8 or 16 bits, giving 24, 32, 48 or 64 source bits with and without
      // alpha.
      if (depth != 8 && depth != 16) throw EGLDPNG(kErrBitDepth);
      sourceBits_ = depth * (hasAlpha_ ? 4 : 3);
      sourceDepth_ = 3 * depth;
      // ReadSignificantBits puts the red count in the low byte, so 0x050505 means 5 bits in each
      // channel and 0x050605 means 5-6-5. Only then, at 8 bits and with HighColorFromSBIT on, does
      // the bitmap become 16-bit, with sourceDepth_ 15 or 16.
      const std::uint32_t rgbBits = significantBits_ & 0xFFFFFF;
      if (depth == 8 && HighColorFromSBIT && (rgbBits == 0x050505 || rgbBits == 0x050605)) {
        conversion_ = hasAlpha_ ? rc565Alpha : rc565;
        bitmapBits_ = 16;
        sourceDepth_ = rgbBits == 0x050505 ? 15 : 16;
      } else {
        conversion_ =
            depth == 8 ? (hasAlpha_ ? rcRGBA8 : rcRGB8) : (hasAlpha_ ? rcRGBA16 : rcRGB16);
        bitmapBits_ = 24;
      }
      break;
    }
    // Palette indices are at most 8 bits. A 2-bit index is widened to a nibble of the same value,
    // so it still addresses the same palette entry.
    case 3:
      if (!widenable) throw EGLDPNG(kErrBitDepth);
      sourceBits_ = depth;
      conversion_ = depth == 2 ? rc2To4 : rcCopy;
      bitmapBits_ = depth == 2 ? 4 : depth;
      break;
    default:
      throw EGLDPNG("Read Header(PNG): Error ColorType");  // image data before any IHDR
  }
}

// All sizes are computed in 64 bits, so a large width times the source bits cannot overflow.
// rowBuffers mirrors the block AllocateRows takes: two raw rows, the converted row and the mask
// row. Each carries 36 bytes of slack, which covers the at most 35 bytes its rounding adds.
// Example: width 1000 at 24 source bits gives rowBytes = 1 + 24007 / 8 = 3001.
void TGLDPNGReadStream::CheckImageSize() const {
  if (width_ <= 0 || height_ <= 0) throw EGLDPNG("Read Header(PNG): Error Image Size");
  const std::int64_t stride = framework::DibStride(width_, bitmapBits_);
  const std::int64_t maskStride = framework::DibStride(width_, 8);
  const std::int64_t rowBytes = 1 + (static_cast<std::int64_t>(width_) * sourceBits_ + 7) / 8;
  const std::int64_t rowBuffers = 2 * (rowBytes + 36) + stride + 36 + width_ + 36;
  if (stride < 0 || stride * height_ > kMaxImageBytes || maskStride * height_ > kMaxImageBytes ||
      rowBuffers > kMaxImageBytes) {
    throw EGLDPNG("Read Header(PNG): Image too large");
  }
}

// The layout is chosen even for a header-only run, so an unsupported format still throws. Setting
// kImageDone makes Dispatch pass over every later IDAT.
void TGLDPNGReadStream::ReadImage() {
  ChooseLayout();
  if (headerOnly_) {
    flags_ |= kImageDone;
    return;
  }
  CheckImageSize();
  // The fill callback is how the inflater pulls compressed bytes, through a cursor or from the
  // stream; see FillInflater.
  if (inflater_.Start([this](TGLDInflater& inflater) { return FillInflater(inflater); }) != 0) {
    throw EGLDPNG("PNG LoadStream: Error ZLIB");
  }
  // The plan is built before the bitmaps so a second thread can start inflating while they are set
  // up. Its row count also sizes the progress phase.
  const std::vector<TGLDRowRun> plan = RowPlan();
  StartInflater(plan);  // inflating may begin while the bitmaps are set up
  PreparePalette();
  PrepareBitmaps();
  AllocateRows();
  std::int64_t totalRows = 0;
  for (const TGLDRowRun& run : plan) totalRows += run.Count;
  OpenPhase(TGLDProgress::pkUnits, totalRows, 98);
  DecodeRows();
  flags_ |= kImageDone;
  // The pipeline is released before inflater_ ends, because a row-for-row pipeline works on
  // inflater_.
  pipeline_.reset();
  cursor_.reset();
  inflater_.End();
  rows_.reset();
}

// Gives one run per pass that has any pixels, with the filter byte counted in the row length.
// Example: width 5 at 24 bits gives 1 + (120 + 7) / 8 = 16 bytes per row. It has to skip exactly
// the passes DecodePass skips, or the pipeline's rows would not line up with the rows asked for.
std::vector<TGLDRowRun> TGLDPNGReadStream::RowPlan() const {
  std::vector<TGLDRowRun> plan;
  const auto add = [&](const TGLDPass& pass) {
    const int passWidth = PassExtent(width_, pass.ColStart, pass.ColStep);
    const int passHeight = PassExtent(height_, pass.RowStart, pass.RowStep);
    if (passWidth == 0 || passHeight == 0) return;  // DecodePass reads nothing for it
    const auto rowBytes =
        static_cast<std::size_t>(1 + (static_cast<std::int64_t>(passWidth) * sourceBits_ + 7) / 8);
    plan.push_back(TGLDRowRun{rowBytes, passHeight});
  };
  if (interlace_) {
    for (const TGLDPass& pass : kAdam7) add(pass);
  } else {
    add(kNoInterlace);
  }
  return plan;
}

void TGLDPNGReadStream::StartInflater(const std::vector<TGLDRowRun>& plan) {
  // Total inflated bytes the image should yield, summed in 64 bits.
  std::uint64_t total = 0;
  for (const TGLDRowRun& run : plan) total += static_cast<std::uint64_t>(run.Length) * run.Count;
  const std::uint8_t* data = nullptr;
  std::int64_t size = 0;
  // Small images are not worth a thread's start; streams not in memory would be read from
  // two threads; a thread that has to share a processor with this one slows both down.
  if (!AllowInflateThread || total < static_cast<std::uint64_t>(kPipelineBytes) ||
      !TGLDInflatePipeline::Fits(plan) || EndOfData() || Stopped() || !UnreadInPlace(data, size) ||
      (InflateThreadOnlyWhenIdle && !platform::SecondProcessorFree())) {
    return;
  }
  // The cursor walks the unread in-memory bytes, starting inside the current IDAT with
  // chunkRemaining_ bytes left in it.
  const TGLDIdatCursor cursor{data, size, chunkRemaining_};
  // A row hook may look at the stream between rows, so it must move row for row.
  const bool exact = (!rowKey_.empty() && OnReadRow) || !cursor.Intact();
  try {
    auto pipeline = std::make_unique<TGLDInflatePipeline>();
    if (exact) {
      cursor_ = cursor;
      pipeline->Start(inflater_, plan);
    } else {
      pipeline->StartFree(cursor, total);
    }
    pipeline_ = std::move(pipeline);
  } catch (const std::exception&) {
    cursor_.reset();  // no memory or no thread: this thread inflates as well
  }
}

// Without a pipeline, the inflater both inflates and unfilters the row against previous_.
int TGLDPNGReadStream::ReadRow(std::size_t rowBytes) {
  if (!pipeline_) return inflater_.ReadRow(current_, previous_, rowBytes, sourceBits_);
  const int result = pipeline_->Read(current_, rowBytes, [this] {
    const std::uint8_t* data = nullptr;
    unsigned size = 0;
    return NextInput(data, size);  // moves the stream on as the inflating thread's fill did
  });
  if (result != 0) return result;
  // The bytes per pixel for unfiltering round up: 2 source bits give 1 byte, 48 give 6. A failed
  // unfilter is reported as a zlib data error, like an inflate failure.
  return UnfilterRow(current_, previous_, rowBytes, (sourceBits_ + 7) / 8) ? 0 : Z_DATA_ERROR;
}

// A gray image in a bitmap of at most 8 bits gets a ramp sized by the source depth. Widened 2-bit
// values 0 to 3 index the first 4 of the 4 entries, and 16-bit gray gets 256. In gray index mode
// the PLTE palette stays instead.
void TGLDPNGReadStream::PreparePalette() {
  if (!grayIndexMode_ && isGray_ && bitmapBits_ <= 8) {
    const int entries = bitDepth_ == 1 ? 2 : bitDepth_ == 2 ? 4 : bitDepth_ == 4 ? 16 : 256;
    palette_ = GrayRamp(entries);
  }
  // A palette tRNS with exactly one fully transparent entry and every other entry opaque becomes a
  // single transparent palette color. Anything else (partial alpha, several transparent entries or
  // none at all) is expressed through the mask after decoding.
  if (transparentColor_ == kPaletteTrnsPending) {
    const auto zeros = std::count(paletteAlpha_.begin(), paletteAlpha_.end(), std::uint8_t{0});
    const auto opaque = std::count(paletteAlpha_.begin(), paletteAlpha_.end(), std::uint8_t{255});
    if (zeros == 1 && opaque == 255) {
      const auto index = std::find(paletteAlpha_.begin(), paletteAlpha_.end(), std::uint8_t{0}) -
                         paletteAlpha_.begin();
      transparentColor_ = framework::kPaletteIndexFlag + static_cast<TColor>(index);
    } else {
      transparentColor_ = -1;
      maskNeeded_ = true;
    }
  }
}

// The mask bitmap exists only when the caller supplies AlphaBitmap. Without one, maskTarget_ stays
// null, ConvertRow gets no mask, and alpha is dropped.
void TGLDPNGReadStream::PrepareBitmaps() {
  bitmap_->Clear();
  bitmap_->SetTransparent(false);
  bitmap_->SetPixelFormat(FormatOfBits(bitmapBits_));
  bitmap_->SetSize(width_, height_);
  if (!palette_.empty()) bitmap_->SetPalette(palette_);
  if ((hasAlpha_ || maskNeeded_) && AlphaBitmap) {
    AlphaBitmap->Clear();
    AlphaBitmap->SetTransparent(false);
    AlphaBitmap->SetPixelFormat(framework::pf8bit);
    AlphaBitmap->SetSize(width_, height_);
    AlphaBitmap->SetPalette(GrayRamp(256));
    maskTarget_ = AlphaBitmap;
  }
}

void TGLDPNGReadStream::AllocateRows() {
  // Rounds n + 4 up to a multiple of 32, leaving at least 4 spare bytes after each region.
  // Example: 3001 gives 3035 / 32 * 32 = 3008.
  const auto align = [](std::int64_t n) {
    return static_cast<std::size_t>((n + 4 + 31) / 32 * 32);
  };
  const std::size_t rowSize = align(1 + (static_cast<std::int64_t>(width_) * sourceBits_ + 7) / 8);
  const std::size_t convertedSize = align(bitmap_->Stride());
  const std::size_t maskSize = align(width_);
  rows_ = AllocateAligned(2 * rowSize + convertedSize + maskSize);
  current_ = rows_.get();
  previous_ = current_ + rowSize;
  converted_ = previous_ + rowSize;
  maskRow_ = converted_ + convertedSize;
  std::memset(converted_, 0, convertedSize);  // row padding reaches the bitmap
}

// A nonzero result ends the inflater's input with that error.
int TGLDPNGReadStream::FillInflater(TGLDInflater& inflater) {
  const std::uint8_t* data = nullptr;
  unsigned size = 0;
  // With a cursor, on the inflating thread.
  if (const int result = cursor_ ? cursor_->Next(data, size) : NextInput(data, size); result != 0)
    return result;
  inflater.SetInput(data, size);
  return 0;
}

// Returns -1 when the data ends or the next chunk is not an IDAT. Each call hands over at most
// kInputSize bytes, read in place from the stream.
int TGLDPNGReadStream::NextInput(const std::uint8_t*& data, unsigned& size) {
  if (chunkRemaining_ <= 0) {
    // This IDAT is used up: the image data goes on only in a directly following IDAT.
    ReadDWord();
    chunkRemaining_ = ReadDWord();
    const std::uint32_t type = ReadDWord();
    if (EndOfData() || type != ChunkType("IDAT")) return -1;
  }
  std::int64_t got = 0;
  data = ReadInPlace(std::min<std::int64_t>(chunkRemaining_, TGLDInflater::kInputSize), got);
  if (got <= 0) return -1;
  chunkRemaining_ -= got;
  size = static_cast<unsigned>(got);
  return 0;
}

// In a free run the stream has not moved and inflater_ is unused, so after a failure ReadRows can
// start again from the first row on this thread. There the same fault throws kErrReadImage.
void TGLDPNGReadStream::DecodeRows() {
  bool complete = false;
  try {
    complete = ReadRows();
  } catch (...) {
    // A progress handler's exception: the stream still ends where one thread's would.
    if (FreeRunning()) {
      try {
        SettleFreeRun();
      } catch (const EGLDPNG&) {
      }
    }
    throw;
  }
  if (!FreeRunning()) return;
  if (complete) {
    SettleFreeRun();
  } else {
    pipeline_.reset();  // the rows come again, the same up to where the fault shows
    ReadRows();
  }
}

// The byte count restarts with each full read of the rows, so SettleFreeRun matches the data
// actually used. rowNumber runs on across passes.
bool TGLDPNGReadStream::ReadRows() {
  rowBytesRead_ = 0;
  int rowNumber = 0;
  if (!interlace_) return DecodePass(kNoInterlace, rowNumber);
  for (const TGLDPass& pass : kAdam7) {
    if (!DecodePass(pass, rowNumber)) return false;
  }
  return true;
}

// The pipeline reports how many NextInput fills one thread would have made for the bytes consumed.
// Replaying them leaves the stream where a single-threaded decode would. With no count, nothing is
// replayed and the read fails.
void TGLDPNGReadStream::SettleFreeRun() {
  const std::optional<std::uint64_t> fills = pipeline_->FillsFor(rowBytesRead_);
  pipeline_.reset();
  // The image data was found whole beforehand, so these reads cannot fail; one thread made
  // them before any stop.
  const TStopLifted lifted(*this);
  for (std::uint64_t fill = 0; fill < fills.value_or(0); ++fill) {
    const std::uint8_t* data = nullptr;
    unsigned size = 0;
    if (NextInput(data, size) != 0) break;
  }
  if (!fills) throw EGLDPNG(kErrReadImage);
}

// Decodes one pass row by row. It returns false only for a read failure during a free run, and
// stops early, keeping the rows so far, on end of data or a stop.
bool TGLDPNGReadStream::DecodePass(const TGLDPass& pass, int& rowNumber) {
  const int passWidth = PassExtent(width_, pass.ColStart, pass.ColStep);
  const int passHeight = PassExtent(height_, pass.RowStart, pass.RowStep);
  if (passWidth == 0 || passHeight == 0) return true;
  const auto rowBytes =
      static_cast<std::size_t>(1 + (static_cast<std::int64_t>(passWidth) * sourceBits_ + 7) / 8);
  // The first row of each pass unfilters against a row of zeros.
  std::memset(previous_, 0, rowBytes);
  const bool direct = pass.ColStep == 1;  // whole rows convert straight into the bitmap
  for (int r = 0; r < passHeight; ++r) {
    if (EndOfData() || Stopped()) return true;
    if (ReadRow(rowBytes) != 0) {
      // Leaves the failure to DecodeRows, which decodes the rows again on this thread.
      if (FreeRunning()) return false;
      throw EGLDPNG(kErrReadImage);
    }
    // Counted before conversion, so SettleFreeRun sees every inflated row.
    rowBytesRead_ += rowBytes;
    const int y = pass.RowStart + r * pass.RowStep;
    const bool hooked = !rowKey_.empty() && OnReadRow;
    if (hooked) {
      // The hook may change the row; the next row unfilters against the row as decoded.
      std::memcpy(previous_, current_, rowBytes);
      OnReadRow(this, current_ + 1, rowKey_, rowNumber, static_cast<int>(rowBytes - 1));
    }
    if (direct) {
      ConvertRow(current_ + 1, bitmap_->ScanLine(y),
                 maskTarget_ ? maskTarget_->ScanLine(y) : nullptr, passWidth);
    } else {
      ConvertRow(current_ + 1, converted_, maskTarget_ ? maskRow_ : nullptr, passWidth);
      PlaceRow(y, pass, passWidth);
    }
    // Without a hook, swapping makes the decoded row the previous one. With a hook, previous_
    // already holds the copy and current_ is simply overwritten.
    if (!hooked) std::swap(current_, previous_);
    rowDecoded_ = true;
    ++rowNumber;
    // Progress is reported on rows 2, 6, 10 and so on, or on every row when the image is under 4
    // rows high.
    if (rowNumber % 4 == 2 || height_ < 4) ReportProgress(rowNumber);
  }
  return true;
}

void TGLDPNGReadStream::ConvertRow(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* mask,
                                   int pixels) const {
  switch (conversion_) {
    case rcCopy:
      std::memcpy(
          dst, src,
          static_cast<std::size_t>((static_cast<std::int64_t>(pixels) * bitmapBits_ + 7) / 8));
      break;
    case rc2To4:
      // Each source byte holds four 2-bit pixels and yields two nibble bytes. The second is
      // written only while it lies within (pixels + 1) / 2 bytes. Example: 5 pixels run i = 0 and
      // 1 and write dst[0], dst[1] and dst[2], but not dst[3].
      for (int i = 0; i < (pixels + 3) / 4; ++i) {
        const std::uint16_t pair = kWiden2To4[src[i]];
        dst[2 * i] = static_cast<std::uint8_t>(pair >> 8);
        if (2 * i + 1 < (pixels + 1) / 2) dst[2 * i + 1] = static_cast<std::uint8_t>(pair);
      }
      break;
    case rcGray16:
      // 16-bit gray keeps each sample's high byte.
      for (int i = 0; i < pixels; ++i) dst[i] = src[2 * i];
      break;
    case rcGrayAlpha8:
      GrayAlpha<1>(src, dst, mask, pixels);
      break;
    case rcGrayAlpha16:
      GrayAlpha<2>(src, dst, mask, pixels);
      break;
    case rcRGB8:
      RgbToBgr(src, dst, pixels);
      break;
    case rcRGB16:
      ToBgr<6, 2, false>(src, dst, mask, pixels);
      break;
    case rcRGBA8:
      ToBgr<4, 1, true>(src, dst, mask, pixels);
      break;
    case rcRGBA16:
      ToBgr<8, 2, true>(src, dst, mask, pixels);
      break;
    case rc565:
      To565<3>(src, dst, mask, pixels);
      break;
    case rc565Alpha:
      To565<4>(src, dst, mask, pixels);
      break;
  }
}

// Spreads a pass row, already converted into converted_, over bitmap row y at columns ColStart,
// ColStart + ColStep, and so on.
void TGLDPNGReadStream::PlaceRow(int y, const TGLDPass& pass, int pixels) {
  std::uint8_t* row = bitmap_->ScanLine(y);
  const std::uint8_t* src = converted_;
  switch (bitmapBits_) {
    case 1:
      // Pass pixel k is bit 7 - (k & 7) of its byte, and it goes to bit 7 - (x & 7) of the target
      // byte. The other bits of that byte are kept.
      for (int k = 0, x = pass.ColStart; k < pixels; ++k, x += pass.ColStep) {
        const int bit = (src[k >> 3] >> (7 - (k & 7))) & 1;
        const auto mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = static_cast<std::uint8_t>(bit ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask));
      }
      break;
    case 4:
      // The high nibble holds the even column, both in the packed source and in the bitmap row.
      for (int k = 0, x = pass.ColStart; k < pixels; ++k, x += pass.ColStep) {
        const int nibble = (src[k >> 1] >> ((k & 1) ? 0 : 4)) & 0xF;
        const int shift = (x & 1) ? 0 : 4;
        row[x >> 1] =
            static_cast<std::uint8_t>((row[x >> 1] & ~(0xF << shift)) | (nibble << shift));
      }
      break;
    case 8:
      PlacePixels<1>(row, src, pass, pixels);
      break;
    case 16:
      PlacePixels<2>(row, src, pass, pixels);
      break;
    default:
      PlacePixels<3>(row, src, pass, pixels);
      break;
  }
  if (maskTarget_ && hasAlpha_) {  // palette transparency fills the mask afterwards
    std::uint8_t* maskLine = maskTarget_->ScanLine(y);
    for (int k = 0, x = pass.ColStart; k < pixels; ++k, x += pass.ColStep)
      maskLine[x] = maskRow_[k];
  }
}

// Runs once, after decoding, and reads every pixel's palette index back from the bitmap at 1, 4 or
// 8 bits. It then writes that entry's inverted tRNS alpha into the mask.
void TGLDPNGReadStream::FillMaskFromPalette() {
  for (int y = 0; y < height_; ++y) {
    const std::uint8_t* row = bitmap_->ScanLine(y);
    std::uint8_t* mask = maskTarget_->ScanLine(y);
    for (int x = 0; x < width_; ++x) {
      const unsigned index = bitmapBits_ == 1   ? (row[x >> 3] >> (7 - (x & 7))) & 1u
                             : bitmapBits_ == 4 ? (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xFu
                                                : row[x];
      mask[x] = Inverse(paletteAlpha_[index]);
    }
  }
}

}  // namespace gldpng

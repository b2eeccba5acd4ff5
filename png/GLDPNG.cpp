/*
 * Connects the PNG reader and writer to the framework's picture classes. Loading runs a
 * TGLDPNGReadStream into a bitmap and mask, copies the metadata it found into the public fields,
 * then brings the graphic's Transparent flag in line with the bitmap's. Saving fills a
 * TGLDPNGWriteStream from the same fields. CurrentBitmap and CurrentAlphaBitmap return an external
 * bitmap when one is set, so most methods act on whichever is current, while ReadData, WriteData
 * and clipboard loading work on the owned bitmaps. Registration is tracked by one flag shared by
 * RegisterGLDPNG and UnregisterGLDPNG.
 */
#include "png/GLDPNG.h"

#include "framework/Picture.h"

namespace gldpng {

using framework::TBitmap;

namespace {

// Lends the graphic's progress handler to the bitmap for one run.
class TProgressLoan {
 public:
  // An empty handler lends nothing, so the bitmap keeps its own OnProgress and the destructor has
  // nothing to restore.
  TProgressLoan(const framework::TProgressEvent& handler, TBitmap& bitmap)
      : bitmap_(bitmap), lent_(bool(handler)) {
    if (!lent_) return;
    saved_ = bitmap.OnProgress;
    bitmap.OnProgress = handler;
  }
  // Runs on every way out of the scope, a throw from the run included, so the bitmap never keeps
  // the graphic's handler afterwards.
  ~TProgressLoan() {
    if (lent_) bitmap_.OnProgress = saved_;
  }
  TProgressLoan(const TProgressLoan&) = delete;
  TProgressLoan& operator=(const TProgressLoan&) = delete;

 private:
  TBitmap& bitmap_;
  bool lent_;
  framework::TProgressEvent saved_;
};

// Raised while set, lowered on every way out.
class TFlagScope {
 public:
  // While raised, DoSetTransparent leaves the bitmap's own Transparent flag alone.
  explicit TFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~TFlagScope() { flag_ = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
};

// Makes repeated RegisterGLDPNG or UnregisterGLDPNG calls act only once until the other one is
// called.
bool registered = false;  // the registration is made once per process

}  // namespace

TGLDPNG::TGLDPNG()
    : ModifiedTime(CurrentUtcTime()),
      bitmap_(std::make_unique<TBitmap>()),
      alphaBitmap_(std::make_unique<TBitmap>()) {}

TGLDPNG::~TGLDPNG() {
  alphaBitmap_.reset();
  bitmap_.reset();
}

framework::TGraphicClass TGLDPNG::GraphicClass() {
  return framework::TGraphicClass{
      "TGLDPNG", [] { return std::unique_ptr<framework::TGraphic>(std::make_unique<TGLDPNG>()); }};
}

// ReadData passes withInterlace false, keeping the graphic's Interlaced setting. LoadFromStream
// passes true, so a loaded file's interlacing becomes the setting SaveToStream writes with.
void TGLDPNG::CopyResults(const TGLDPNGReadStream& reader, bool withInterlace) {
  HasAlpha = reader.HasAlpha();
  Comment = reader.Comment();
  BackgroundColor = reader.BackgroundColor();
  TransparentColor = reader.TransparentColor();
  if (withInterlace) Interlaced = reader.Interlaced();
  Gamma = reader.Gamma();
  PixelUnit = reader.PixelUnit();
  PixelsPerUnitX = static_cast<int>(reader.PixelsPerUnitX());
  PixelsPerUnitY = static_cast<int>(reader.PixelsPerUnitY());
  SignificantBits = reader.SignificantBits();
  BitDepth = reader.SourceDepth();
  Grayscale = reader.IsGray();
}

void TGLDPNG::LoadFromStream(framework::TStream& stream) {
  // Only the owned mask is cleared; an external mask, when set, goes to the reader as it is.
  alphaBitmap_->Clear();
  TBitmap& image = CurrentBitmap();
  TGLDPNGReadStream reader;
  reader.AlphaBitmap = &CurrentAlphaBitmap();
  reader.OnReadRow = OnReadRow;
  reader.OnRowKeyRequest = OnRowKeyRequest;
  reader.RowKey = RowKey;
  reader.SkipMacBinary = SkipMacBinary;
  reader.HighColorFromSBIT = HighColorFromSBIT;
  reader.ModifiedTime = &ModifiedTime;
  reader.Chromaticities = &Chromaticities;
  reader.GIFExtension = &GIFExtension;
  {
    // The inner scope hands the handler back before the results are copied and transparency is
    // synchronized, so those steps run without it.
    const TProgressLoan loan(OnProgress, image);
    reader.Run(&image, stream);
  }
  CopyResults(reader, true);
  SynchronizeTransparency(image);
}

void TGLDPNG::PrepareWriter(TGLDPNGWriteStream& writer, bool withMask) {
  writer.Grayscale = Grayscale;
  writer.Comment = Comment;
  writer.BackgroundColor = BackgroundColor;
  writer.TransparentColor = TransparentColor;
  writer.Gamma = Gamma;
  writer.SignificantBits = SignificantBits;
  writer.PixelUnit = PixelUnit;
  writer.PixelsPerUnitX = PixelsPerUnitX;
  writer.PixelsPerUnitY = PixelsPerUnitY;
  writer.ModifiedTime = &ModifiedTime;
  writer.Chromaticities = &Chromaticities;
  writer.GIFExtension = &GIFExtension;
  // The mask goes to the writer only when asked for and HasAlpha is set; an external mask is
  // chosen over the owned one.
  if (withMask && HasAlpha)
    writer.AlphaBitmap = ExternalAlphaBitmap ? ExternalAlphaBitmap : alphaBitmap_.get();
}

void TGLDPNG::SaveToStream(framework::TStream& stream) {
  TGLDPNGWriteStream writer;
  writer.SetIDATSize(IDATSize);  // refuses a bad size before anything is written
  PrepareWriter(writer, true);
  writer.CompressionLevel = CompressionLevel;
  writer.FilterType = FilterType;
  writer.Interlaced = Interlaced;
  writer.StampCurrentTime = StampCurrentTime;
  writer.OnWriteRow = OnWriteRow;
  writer.RowKey = RowKey;
  TBitmap& image = CurrentBitmap();
  const TProgressLoan loan(OnProgress, image);
  writer.Run(image, stream);
}

// Drops both external pointers, so the data lands in the owned bitmaps, which CurrentBitmap then
// returns. No row hooks, progress handler or reading options are passed, only the metadata
// targets.
void TGLDPNG::ReadData(framework::TStream& stream) {
  ExternalBitmap = nullptr;
  ExternalAlphaBitmap = nullptr;
  alphaBitmap_->Clear();
  TGLDPNGReadStream reader;
  reader.AlphaBitmap = alphaBitmap_.get();
  reader.ModifiedTime = &ModifiedTime;
  reader.Chromaticities = &Chromaticities;
  reader.GIFExtension = &GIFExtension;
  reader.Run(bitmap_.get(), stream);
  CopyResults(reader, false);
  SynchronizeTransparency(*bitmap_);
  Changed(this);
}

void TGLDPNG::WriteData(framework::TStream& stream) {
  // An empty bitmap writes nothing at all to the stream.
  if (bitmap_->Empty()) return;
  TGLDPNGWriteStream writer;
  PrepareWriter(writer, false);
  // Always the owned mask, since PrepareWriter was told not to pick one; ExternalAlphaBitmap is
  // not used here.
  if (HasAlpha) writer.AlphaBitmap = alphaBitmap_.get();
  writer.Run(*bitmap_, stream);
}

void TGLDPNG::Assign(const framework::TPersistent& source) {
  // Cleared first so that, for a source that is another kind of graphic, the bitmap it is copied
  // into is the one CurrentBitmap returns.
  ExternalBitmap = nullptr;
  if (const auto* png = dynamic_cast<const TGLDPNG*>(&source)) {
    if (png == this) return;
    bitmap_->Assign(*png->bitmap_);
    alphaBitmap_->Assign(*png->alphaBitmap_);
    ExternalBitmap = png->ExternalBitmap;
    ExternalAlphaBitmap = png->ExternalAlphaBitmap;
    CompressionLevel = png->CompressionLevel;
    FilterType = png->FilterType;
    IDATSize = png->IDATSize;
    Interlaced = png->Interlaced;
    Grayscale = png->Grayscale;
    Comment = png->Comment;
    BackgroundColor = png->BackgroundColor;
    TransparentColor = png->TransparentColor;
    Gamma = png->Gamma;
    SignificantBits = png->SignificantBits;
    PixelUnit = png->PixelUnit;
    PixelsPerUnitX = png->PixelsPerUnitX;
    PixelsPerUnitY = png->PixelsPerUnitY;
    StampCurrentTime = png->StampCurrentTime;
    ModifiedTime = png->ModifiedTime;
    Chromaticities = png->Chromaticities;
    // CurrentBitmap is now the source's external bitmap when it had one, else the copied owned
    // bitmap.
    SynchronizeTransparency(CurrentBitmap());
    return;
  }
  // Any other graphic is copied into the owned bitmap only; the mask keeps its old content.
  if (dynamic_cast<const framework::TGraphic*>(&source)) {
    bitmap_->Assign(source);
    SynchronizeTransparency(*bitmap_);
    return;
  }
  framework::TGraphic::Assign(source);
}

void TGLDPNG::AssignTo(framework::TPersistent& dest) const {
  // A graphic target gets the current bitmap only, never the mask.
  if (auto* graphic = dynamic_cast<framework::TGraphic*>(&dest)) {
    graphic->Assign(CurrentBitmap());
    return;
  }
  framework::TGraphic::AssignTo(dest);
}

void TGLDPNG::Draw(framework::TCanvas& canvas, const framework::TRect& rect) {
  // The bitmap's own transparency decides; the mask is not used for drawing.
  canvas.StretchDraw(rect, CurrentBitmap());
}

void TGLDPNG::DoSetPalette(const framework::TPalette& value) {
  CurrentBitmap().SetPalette(value);
  Changed(this);
}

void TGLDPNG::DoSetWidth(int value) {
  // Each bitmap is resized only when it has content, so an unused mask stays empty instead of
  // gaining a size.
  if (!CurrentBitmap().Empty()) CurrentBitmap().SetWidth(value);
  if (!CurrentAlphaBitmap().Empty()) CurrentAlphaBitmap().SetWidth(value);
  Changed(this);
}

void TGLDPNG::DoSetHeight(int value) {
  if (!CurrentBitmap().Empty()) CurrentBitmap().SetHeight(value);
  if (!CurrentAlphaBitmap().Empty()) CurrentAlphaBitmap().SetHeight(value);
  Changed(this);
}

void TGLDPNG::DoSetTransparent(bool value) {
  // With synchronizing_ set, the value came from the bitmap, so writing it back is skipped;
  // otherwise the bitmap is set only when its flag differs.
  if (!synchronizing_ && CurrentBitmap().Transparent() != value)
    CurrentBitmap().SetTransparent(value);
  framework::TGraphic::DoSetTransparent(value);
}

void TGLDPNG::SynchronizeTransparency(const TBitmap& bitmap) {
  // Marked on every call. When the flags already agree only Changed is raised; otherwise the
  // graphic's flag is set from the bitmap, with the flag scope keeping DoSetTransparent from
  // touching the bitmap.
  SetPaletteModified(true);
  if (Transparent() == bitmap.Transparent()) {
    Changed(this);
    return;
  }
  const TFlagScope guard(synchronizing_);
  SetTransparent(bitmap.Transparent());
}

void TGLDPNG::LoadFromClipboardFormat(framework::TClipboardFormat format,
                                      const framework::TClipboardData& data,
                                      const framework::TPalette& palette) {
  // Only ExternalBitmap is dropped, so the loaded bitmap is the current one; an external mask
  // stays in place.
  ExternalBitmap = nullptr;
  bitmap_->LoadFromClipboardFormat(format, data, palette);
  SynchronizeTransparency(*bitmap_);
}

void TGLDPNG::SaveToClipboardFormat(framework::TClipboardFormat& format,
                                    framework::TClipboardData& data, framework::TPalette& palette) {
  CurrentBitmap().SaveToClipboardFormat(format, data, palette);
}

void RegisterGLDPNG() {
  if (registered) return;
  framework::RegisterFileFormat("PNG", "PNG Format", TGLDPNG::GraphicClass());
  registered = true;
}

void UnregisterGLDPNG() {
  if (!registered) return;
  framework::UnregisterGraphicClass(TGLDPNG::GraphicClass());
  registered = false;
}

}  // namespace gldpng

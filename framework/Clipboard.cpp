/*
 * Keeps one graphic's format, data and palette in process memory: Assign saves them from a
 * graphic, AssignTo loads them into another.
 */
#include "framework/Clipboard.h"

namespace framework {

void TClipboard::Assign(TGraphic& graphic) {
  TContent content{};
  graphic.SaveToClipboardFormat(content.Format, content.Data, content.Palette);
  content_ = std::move(content);
}

void TClipboard::AssignTo(TGraphic& graphic) const {
  if (!content_) throw EInvalidGraphic("Clipboard does not hold a picture");
  graphic.LoadFromClipboardFormat(content_->Format, content_->Data, content_->Palette);
}

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}

}  // namespace framework

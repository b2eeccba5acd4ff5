// The clipboard of this process: graphics put themselves on it in one clipboard format and
// load from it again.
#pragma once

#include <optional>

#include "framework/Graphics.h"

namespace framework {

class TClipboard {
 public:
  // Puts graphic on the clipboard (its SaveToClipboardFormat), replacing what was there.
  void Assign(TGraphic& graphic);
  // Loads the clipboard's content into graphic (its LoadFromClipboardFormat).
  void AssignTo(TGraphic& graphic) const;
  bool HasFormat(TClipboardFormat format) const { return content_ && content_->Format == format; }
  void Clear() { content_.reset(); }

 private:
  struct TContent {
    TClipboardFormat Format;
    TClipboardData Data;
    TPalette Palette;
  };
  std::optional<TContent> content_;
};

// The process-wide clipboard.
TClipboard& Clipboard();

}  // namespace framework

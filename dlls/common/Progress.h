// Progress reports to the owner window: the registered "wm_arcextract" message with a
// TExtractingInfoEx; a non-zero answer asks the command to stop.
#pragma once

#include <cstdint>
#include <string_view>

#include "dlls/common/Result.h"

namespace dlls {

class TProgress {
 public:
  explicit TProgress(HWND window) : window_(window) {}
  HWND Window() const { return window_; }
  // Sends one report; true when the owner asked to stop.
  bool Send(TProgressState state, const TExtractingInfoEx& info) const;
  // The final report of a command.
  void End() const;

 private:
  HWND window_;
};

// A record naming one member: source and destination names are cut at a whole character.
TExtractingInfoEx MakeExtractingInfo(std::string_view source, std::string_view dest,
                                     std::uint64_t size);

// Copies a text into a fixed field, cut at a whole character, NUL-terminated.
void CopyField(char* field, std::size_t fieldSize, std::string_view text);

// The owner window a library keeps from SetOwnerWindowEx (null when none).
HWND OwnerWindow();
void SetOwnerWindow(HWND window);

}  // namespace dlls

/*
 * Reports progress to an owner window through a registered window message: wParam carries the
 * state and lParam the address of a TExtractingInfoEx. It also fills those records, cutting names
 * to their fixed fields. A process-wide atomic keeps the owner window set through SetOwnerWindow.
 */
#include "dlls/common/Progress.h"

#include <atomic>
#include <cstring>

#include "platform/CodePage.h"

namespace dlls {
namespace {

std::atomic<HWND> ownerWindow{nullptr};

platform::UINT ProgressMessage() {
  // Registered on the first call only; a function-local static is initialised thread-safely.
  static const platform::UINT message = platform::RegisterWindowMessage(kProgressMessageName);
  return message;
}

}  // namespace

bool TProgress::Send(TProgressState state, const TExtractingInfoEx& info) const {
  // A handle that no longer names a window gets no report and counts as "go on".
  if (window_ == nullptr || !platform::IsWindow(window_)) return false;
  const platform::LRESULT answer =
      platform::SendMessage(window_, ProgressMessage(), static_cast<platform::WPARAM>(state),
                            reinterpret_cast<platform::LPARAM>(&info));
  return answer != 0;
}

void TProgress::End() const {
  const TExtractingInfoEx info{};
  Send(kProgressEnd, info);
}

void CopyField(char* field, std::size_t fieldSize, std::string_view text) {
  // One byte is held back for the terminating NUL.
  const std::size_t length = platform::WholeCharPrefix(text, fieldSize - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

TExtractingInfoEx MakeExtractingInfo(std::string_view source, std::string_view dest,
                                     std::uint64_t size) {
  TExtractingInfoEx info{};
  // Sizes above 4 GiB saturate at UINT32_MAX instead of wrapping.
  info.FileSize = size > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(size);
  CopyField(info.SourceFileName, sizeof(info.SourceFileName), source);
  CopyField(info.DestFileName, sizeof(info.DestFileName), dest);
  return info;
}

HWND OwnerWindow() {
  return ownerWindow.load();
}

void SetOwnerWindow(HWND window) {
  ownerWindow.store(window);
}

}  // namespace dlls

// The archive entries both libraries serve (UNZIP32.DLL always; ZIP32J.DLL as the second place
// the ZIP back-end looks): open, close, find first/next, times, check and extract to memory.
// Every function catches everything: nothing escapes through the C entry points.
#pragma once

#include <cstdint>

#include "dlls/common/Result.h"

namespace dlls {

HARC OpenArchiveEntry(HWND window, const char* archive, std::uint32_t mode);
std::int32_t CloseArchiveEntry(HARC archive);
std::int32_t FindFirstEntry(HARC archive, const char* wildName, TMemberInfo* info);
std::int32_t FindNextEntry(HARC archive, TMemberInfo* info);
BOOL GetWriteTimeEntry(HARC archive, platform::TFileTime* time);
BOOL GetCreateTimeEntry(HARC archive, platform::TFileTime* time);
BOOL GetAccessTimeEntry(HARC archive, platform::TFileTime* time);
BOOL CheckArchiveEntry(const char* archive, std::int32_t mode);
std::int32_t ExtractMemEntry(HWND window, const char* commandLine, std::uint8_t* buffer,
                             std::uint32_t size, void* time, std::uint16_t* attribute,
                             std::uint32_t* written);
BOOL SetOwnerWindowEntry(HWND window, TArchiverProc callback);
BOOL KillOwnerWindowEntry(HWND window);

// FindFirst/FindNext: -1 when no (further) member matches.
inline constexpr std::int32_t kNoMoreMembers = -1;

// Runs a body and turns any escaping exception into a result.
template <class TBody, class TResult>
TResult Guarded(TResult onException, TBody&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return onException;
  }
}

}  // namespace dlls

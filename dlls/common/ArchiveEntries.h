// The archive-reading entries every reading library serves, written once over the member
// source: open, close, find first/next, times, sizes, check, extract to memory and the owner
// window. A library describes how it opens its archives (TReadingLibrary) and exports the
// entries under its prefix with MUPAK_READING_ENTRIES and its companions (ReadingEntries.h).
// Every function catches everything: nothing escapes through the C entry points.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dlls/common/CommandLine.h"
#include "dlls/common/MemberSource.h"
#include "dlls/common/Report.h"
#include "dlls/common/Result.h"

namespace dlls {

struct TReadingLibrary {
  TSourceOpener Open = nullptr;
  // The member name a command-line token stands for when taken literally; null: as written.
  std::string (*LiteralName)(std::string_view token) = nullptr;
  // Reads an ExtractMem command line into the archive and its names (exactly one is asked
  // for); false when the line cannot be understood. Null: no command word, no switches.
  bool (*ReadMemoryCommand)(std::string_view line, TCommandLine& command) = nullptr;
};

HARC OpenArchiveEntry(const TReadingLibrary& library, HWND window, const char* archive,
                      std::uint32_t mode);
std::int32_t CloseArchiveEntry(HARC archive);
std::int32_t FindFirstEntry(HARC archive, const char* wildName, TMemberInfo* info);
std::int32_t FindNextEntry(HARC archive, TMemberInfo* info);
BOOL GetWriteTimeEntry(HARC archive, platform::TFileTime* time);
BOOL GetCreateTimeEntry(HARC archive, platform::TFileTime* time);
BOOL GetAccessTimeEntry(HARC archive, platform::TFileTime* time);
BOOL GetOriginalSizeEntry(HARC archive, std::uint64_t* size);
BOOL GetCompressedSizeEntry(HARC archive, std::uint64_t* size);
BOOL CheckArchiveEntry(const TReadingLibrary& library, const char* archive, std::int32_t mode);
std::int32_t ExtractMemEntry(const TReadingLibrary& library, HWND window, const char* commandLine,
                             std::uint8_t* buffer, std::uint32_t size, void* time,
                             std::uint16_t* attribute, std::uint32_t* written);
BOOL SetOwnerWindowEntry(HWND window, TArchiverProc callback);
BOOL KillOwnerWindowEntry(HWND window);

// FindFirst/FindNext: -1 when no (further) member matches.
inline constexpr std::int32_t kNoMoreMembers = -1;

// Whether a member is named by a command-line name: literally (after the library's literal
// rule) or as a wildcard pattern.
bool NameSelects(const TReadingLibrary& library, const std::string& name,
                 const std::string& memberName);

// The members the names select, in archive order (all of them for no names); every name must
// select at least one, or the result is kErrorNoFiles with "<tool>: no member matches <name>"
// reported. A name that matches some member literally selects only those.
std::int32_t SelectMembers(const TReadingLibrary& library, const std::vector<TMember>& members,
                           const std::vector<std::string>& names, std::string_view tool,
                           std::vector<const TMember*>& selected, TReport& report);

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

// The reading commands of an LHA-style command line over any member source: "x" extracts with
// the members' folders, "e" without them, "l" and "v" list, "t" checks. Shared by UNLHA32.DLL
// and UNARJ32J.DLL, whose command lines the same back-end composes.
#pragma once

#include <cstdint>
#include <string_view>

#include "dlls/common/ArchiveEntries.h"
#include "dlls/common/CommandLine.h"
#include "dlls/common/MemberSource.h"
#include "dlls/common/Report.h"

namespace dlls::lha {

// Whether the command word is one of the reading commands.
bool IsReadingWord(std::string_view word);

// Opens the archive with the library's opener and runs a reading command on the members the
// names select (less those "-jx" excludes). Existing files are replaced only with "-c1" or
// "-m1" (no questions asked); otherwise they fail.
std::int32_t RunReadingCommand(const TCommandLine& command, const TReadingLibrary& library,
                               std::string_view tool, HWND window, TReport& report);

}  // namespace dlls::lha

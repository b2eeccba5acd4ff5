// CAB32.DLL's command entry: "-x" extracts (with -o replacing existing files, -j without the
// members' folders), "-a" packs files into a cabinet (with -r entering folders; an existing cabinet
// is written anew with its members that no new file replaces), "-f" (self-extracting cabinets) is
// not supported; "-i", "-q" and the working folder "-h" are accepted.
#pragma once

#include <cstdint>

#include "dlls/common/ArchiveEntries.h"
#include "dlls/common/Result.h"

namespace dlls::cab {

// How the reading entries open cabinets and read ExtractMem's line.
extern const TReadingLibrary kCabLibrary;

std::int32_t RunCabCommand(HWND window, const char* commandLine, char* output,
                           std::uint32_t outputSize);

}  // namespace dlls::cab

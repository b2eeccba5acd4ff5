// 7-zip32.dll's command entry: x and e extract, u creates or adds, d deletes.
#pragma once

#include <cstdint>

#include "dlls/common/ArchiveEntries.h"
#include "dlls/common/Result.h"

namespace dlls::sevenzip {

// How the reading entries open archives and read ExtractMem's line.
extern const TReadingLibrary kSevenZipLibrary;

std::int32_t RunSevenZipCommand(HWND window, const char* commandLine, char* output,
                                std::uint32_t outputSize);

}  // namespace dlls::sevenzip

// UNRAR32.DLL's command entry (-x and -e extract; the library writes no archives) and the
// volumes of a multi-volume archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dlls/common/ArchiveEntries.h"
#include "dlls/common/Result.h"

namespace dlls::unrar {

// How the reading entries open archives (with their volumes) and read ExtractMem's line.
extern const TReadingLibrary kUnrarLibrary;

std::int32_t RunUnrarCommand(HWND window, const char* commandLine, char* output,
                             std::uint32_t outputSize);

// The volumes of the archive that starts at path, in order: "name.part1.rar" is followed by
// "name.part2.rar"... (the number keeps its width), "name.rar" by "name.r00", "name.r01"...;
// the list ends at the first volume that does not exist.
std::vector<std::string> Volumes(const std::string& path);

}  // namespace dlls::unrar

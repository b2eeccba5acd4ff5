// TAR32.DLL's command entry and archive-type detection.
#pragma once

#include <cstdint>

#include "dlls/common/ArchiveEntries.h"
#include "dlls/common/Result.h"

namespace dlls::tar {

// How the reading entries open archives and read ExtractMem's line (" -f archive member").
extern const TReadingLibrary kTarLibrary;

// "x" extracts below -o, "c" creates the archive -f from names below -o.
std::int32_t RunTarCommand(HWND window, const char* commandLine, char* output,
                           std::uint32_t outputSize);

// The kind of a file by its content: 0 when it is none of ours; 1 tar; 2 tar under gzip; 3 tar
// under compress (.Z); 4 a plain gzip file; 5 a plain compress file; 6 tar under bzip2; 7 a plain
// bzip2 file. Tar under another filter (xz, zstd, lzip...), cpio and ar archives give 1.
std::int32_t ArchiveType(const char* path);

}  // namespace dlls::tar

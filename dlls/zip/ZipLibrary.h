// How the ZIP libraries' reading entries open archives and read ExtractMem command lines.
#pragma once

#include "dlls/common/ArchiveEntries.h"

namespace dlls {

extern const TReadingLibrary kZipReadingLibrary;

}  // namespace dlls

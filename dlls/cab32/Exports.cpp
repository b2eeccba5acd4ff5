// CAB32.DLL's entries: the command and the reading entries.
#include "dlls/common/Exports.h"
#include "dlls/cab32/CabCommand.h"
#include "dlls/common/ReadingEntries.h"

using namespace archiver::dllapi;  // NOLINT

MUPAK_EXPORT std::int32_t Cab(HWND window, const char* commandLine, char* output,
                              std::uint32_t outputSize) {
  return dlls::cab::RunCabCommand(window, commandLine, output, outputSize);
}

MUPAK_ALL_READING_ENTRIES(Cab, dlls::cab::kCabLibrary)

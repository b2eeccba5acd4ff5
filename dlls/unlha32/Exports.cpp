// UNLHA32.DLL's entries: the command and the reading entries.
#include "dlls/common/ReadingEntries.h"
#include "dlls/unlha32/LhaSource.h"
#include "dlls/unlha32/UnlhaCommand.h"

using namespace archiver::dllapi;  // NOLINT

MUPAK_EXPORT std::int32_t Unlha(HWND window, const char* commandLine, char* output,
                                std::uint32_t outputSize) {
  return dlls::RunUnlhaCommand(window, commandLine, output, outputSize);
}

MUPAK_ALL_READING_ENTRIES(Unlha, dlls::kLhaReadingLibrary)

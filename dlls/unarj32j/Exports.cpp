// UNARJ32J.DLL's entries: the command and the reading entries.
#include "dlls/common/ReadingEntries.h"
#include "dlls/unarj32j/ArjSource.h"
#include "dlls/unarj32j/UnarjCommand.h"

using namespace archiver::dllapi;  // NOLINT

MUPAK_EXPORT std::int32_t Unarj(HWND window, const char* commandLine, char* output,
                                std::uint32_t outputSize) {
  return dlls::RunUnarjCommand(window, commandLine, output, outputSize);
}

MUPAK_ALL_READING_ENTRIES(Unarj, dlls::kArjReadingLibrary)

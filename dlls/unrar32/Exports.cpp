// UNRAR32.DLL's entries: the command and the reading entries.
#include "dlls/common/Exports.h"
#include "dlls/common/ReadingEntries.h"
#include "dlls/unrar32/UnrarCommand.h"

using namespace archiver::dllapi;  // NOLINT

MUPAK_EXPORT std::int32_t Unrar(HWND window, const char* commandLine, char* output,
                                std::uint32_t outputSize) {
  return dlls::unrar::RunUnrarCommand(window, commandLine, output, outputSize);
}

MUPAK_ALL_READING_ENTRIES(Unrar, dlls::unrar::kUnrarLibrary)

// TAR32.DLL's entries: the command, the archive type, and the reading entries.
#include "dlls/common/Exports.h"
#include "dlls/common/ReadingEntries.h"
#include "dlls/tar32/TarCommand.h"

using namespace archiver::dllapi;  // NOLINT

MUPAK_EXPORT std::int32_t Tar(HWND window, const char* commandLine, char* output,
                              std::uint32_t outputSize) {
  return dlls::tar::RunTarCommand(window, commandLine, output, outputSize);
}

MUPAK_EXPORT std::int32_t TarGetArchiveType(const char* archive) {
  try {
    return dlls::tar::ArchiveType(archive);
  } catch (...) {
    return 0;
  }
}

MUPAK_ALL_READING_ENTRIES(Tar, dlls::tar::kTarLibrary)

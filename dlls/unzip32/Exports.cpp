// The UnZip command and owner-window entries of UNZIP32.DLL; the archive-reading entries are
// in dlls/zip/ReadingExports.cpp.
#include "dlls/common/Progress.h"
#include "dlls/common/ReadingEntries.h"
#include "dlls/unzip32/UnZipCommand.h"

using namespace archiver::dllapi;  // NOLINT

MUPAK_EXPORT std::int32_t UnZip(HWND window, const char* commandLine, char* output,
                                std::uint32_t outputSize) {
  return dlls::RunUnZipCommand(window, commandLine, output, outputSize);
}

MUPAK_OWNER_WINDOW_ENTRIES(UnZip)

// Not part of the contract: lets ZIP32J.DLL report its progress to the window given here.
MUPAK_EXPORT HWND MupakUnZipOwnerWindow() {
  return dlls::OwnerWindow();
}

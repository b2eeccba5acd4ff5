// The Zip command entry of ZIP32J.DLL; the archive-reading entries it also serves are in
// dlls/zip/ReadingExports.cpp.
#include "dlls/common/Exports.h"
#include "dlls/zip32j/ZipCommand.h"

using namespace archiver::dllapi;  // NOLINT

MUPAK_EXPORT std::int32_t Zip(HWND window, const char* commandLine, char* output,
                              std::uint32_t outputSize) {
  return dlls::RunZipCommand(window, commandLine, output, outputSize);
}

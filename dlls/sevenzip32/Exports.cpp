// 7-zip32.dll's entries: the command and the reading entries.
#include "dlls/common/Exports.h"
#include "dlls/common/ReadingEntries.h"
#include "dlls/sevenzip32/SevenZipCommand.h"

using namespace archiver::dllapi;  // NOLINT

// Exported command entry: passes the caller's line and output buffer to RunSevenZipCommand
// unchanged.
MUPAK_EXPORT std::int32_t SevenZip(HWND window, const char* commandLine, char* output,
                                   std::uint32_t outputSize) {
  return dlls::sevenzip::RunSevenZipCommand(window, commandLine, output, outputSize);
}

// The reading entries for SevenZip open archives through kSevenZipLibrary.
MUPAK_ALL_READING_ENTRIES(SevenZip, dlls::sevenzip::kSevenZipLibrary)

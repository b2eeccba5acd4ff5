// The archive-reading entries both ZIP libraries export (open, close, find, times, check,
// extract to memory): UNZIP32.DLL as their home, ZIP32J.DLL so that listing and checking work
// with it alone. Compiled into each library rather than a static library, so that the entries
// are exported from both.
#include "dlls/common/ReadingEntries.h"
#include "dlls/zip/ZipLibrary.h"

MUPAK_READING_ENTRIES(UnZip, dlls::kZipReadingLibrary)

/*
 * Builds the ARJ back-end's extraction command as an LHA "x" command line, and tests a file by
 * asking the class library to open it.
 */
#include "archiver/backends/ARJ32.h"

namespace archiver {

void TArj32::BuildExtractCommand(HWND /*window*/, const std::string& archiveName,
                                 const TArchiverOptions& options, const std::string& folder,
                                 const TFileList& files, bool useResponseFile,
                                 std::string& commandLine) {
  // The window goes unused; the caller's response-file choice is passed straight through.
  commandLine = LhaCommand("x", options, archiveName, folder, files, useResponseFile);
}

bool TArj32::IsArjArchive(const std::string& fileName) {
  return ClassLibraryOpens<TArj32>(fileName, false);
}

}  // namespace archiver

/*
 * Builds UNRAR32.DLL command lines for extraction, to disk or to memory. RarCommand adds three
 * switches driven by the options before Compose adds the rest.
 */
#include "archiver/backends/RAR32.h"

namespace archiver {

std::string TRar32::RarCommand(std::string_view commandWord, const TArchiverOptions& options,
                               const std::string& archiveName, const std::string& folder,
                               const TFileList& files, bool useResponseFile) {
  TCmdOpt cmd;
  // u is added when c is 0 or below, so c = 1 leaves it out.
  cmd.AddFlag("u", options.c < 1);
  cmd.AddFlag("y", options.m > 0);
  cmd.AddFlag("s", options.p > 0);
  return Compose(commandWord, cmd, options, archiveName, folder, files, useResponseFile);
}

void TRar32::BuildExtractCommand(HWND /*window*/, const std::string& archiveName,
                                 const TArchiverOptions& options, const std::string& folder,
                                 const TFileList& files, bool /*useResponseFile*/,
                                 std::string& commandLine) {
  // Only x = 0 selects "-e", so x = 1 and x = -1 both give "-x".
  commandLine = RarCommand(options.x == 0 ? "-e" : "-x", options, archiveName, folder, files,
                           WantsResponseFile(options, TResFileUse::ruOnUnpack));
}

void TRar32::BuildExtractMemCommand(HWND /*window*/, const std::string& archiveName,
                                    const TArchiverOptions& options, const std::string& memberName,
                                    std::string& commandLine) {
  // Uses an empty command word and no folder, with the member as the only name and no response
  // file.
  commandLine = RarCommand("", options, archiveName, "", {memberName}, false);
}

bool TRar32::IsRarArchive(const std::string& fileName) {
  // With false, a file that is not there is still handed to the library to open.
  return ClassLibraryOpens<TRar32>(fileName, false);
}

}  // namespace archiver

/*
 * Builds BGA32.DLL command lines. Each Build method picks a command word and hands it to
 * BgaCommand, which turns a few option values into switches, and Compose then adds the user
 * options, archive, folder and names. Extract and pack pass the caller's response-file choice
 * through, while delete takes that choice from the option set. The self-extracting command carries
 * no names. IsBgaArchive is a content test that needs the file to exist.
 */
#include "archiver/backends/BGA32.h"

namespace archiver {

std::string TBGA32::BgaCommand(std::string_view commandWord, const TArchiverOptions& options,
                               const std::string& archiveName, const std::string& folder,
                               const TFileList& files, bool useResponseFile) {
  TCmdOpt cmd;
  cmd.AddFlag("a", options.a > 0);
  // c = 0 or any negative c gives "-n", while c = 1 or c = 2 gives "-o".
  cmd.Add(options.c < 1 ? "-n" : "-o");  // never overwrite unless asked to
  cmd.AddFlag("i", options.n > 0 || HasOwnerWindow());
  cmd.AddFlag("r", options.r > 0);
  // The j flag is asked for when x is 0 or below, so x = -1 adds it just as x = 0 does.
  cmd.AddFlag("j", options.x < 1);
  cmd.AddNumber("l", options.jm);
  return Compose(commandWord, cmd, options, archiveName, folder, files, useResponseFile);
}

void TBGA32::BuildExtractCommand(HWND /*window*/, const std::string& archiveName,
                                 const TArchiverOptions& options, const std::string& folder,
                                 const TFileList& files, bool useResponseFile,
                                 std::string& commandLine) {
  commandLine = BgaCommand("x", options, archiveName, folder, files, useResponseFile);
}

void TBGA32::BuildPackCommand(HWND /*window*/, const std::string& archiveName,
                              const TArchiverOptions& options, const std::string& folder,
                              const TFileList& files, bool useResponseFile,
                              std::string& commandLine) {
  commandLine = BgaCommand("a", options, archiveName, folder, files, useResponseFile);
}

void TBGA32::BuildDeleteCommand(HWND /*window*/, const std::string& archiveName,
                                const TArchiverOptions& options, const std::string& folder,
                                const TFileList& files, bool /*useResponseFile*/,
                                std::string& commandLine) {
  // The incoming useResponseFile is ignored here, and the option set's ruOnRemoveItem entry
  // decides instead.
  commandLine = BgaCommand("d", options, archiveName, folder, files,
                           WantsResponseFile(options, TResFileUse::ruOnRemoveItem));
}

void TBGA32::BuildSfxCommand(HWND /*window*/, const std::string& archiveName,
                             const TArchiverOptions& options, const std::string& outputFolder,
                             std::string& commandLine) {
  // The output folder takes the place of the base folder, with no names and no response file.
  commandLine = BgaCommand("s", options, archiveName, outputFolder, {}, false);
}

bool TBGA32::IsBgaArchive(const std::string& fileName) {
  // With true, a file that is not there counts as no archive and the library is never asked to
  // open it.
  return ClassLibraryOpens<TBGA32>(fileName, true);
}

}  // namespace archiver

/*
 * Builds CAB32.DLL command lines. Each Build method chooses a command word and calls CabCommand,
 * which turns option values into switches before Compose adds the rest. Extract and pack read
 * their response-file choice from the option set, while the self-extracting and memory commands
 * use none. Extraction commands pass the archive name expanded to a full path, and packing and
 * self-extracting pass it as given.
 */
#include "archiver/backends/CAB32.h"

#include "platform/Paths.h"

namespace archiver {

std::string TCab32::CabCommand(std::string_view commandWord, const TArchiverOptions& options,
                               const std::string& archiveName, const std::string& folder,
                               const TFileList& files, bool useResponseFile) {
  TCmdOpt cmd;
  // Overwriting needs c to be exactly 1, so c = 2 adds no "o" switch.
  cmd.AddFlag("o", options.c == 1);
  cmd.AddFlag("i", options.n > 0 || HasOwnerWindow());
  cmd.AddFlag("r", options.r > 0);
  cmd.AddDir("h", options.w);
  // j is added only when x is exactly 0, so x = -1 and x = 1 both leave it out.
  cmd.AddFlag("j", options.x == 0);
  cmd.AddFlag("q", options.ji > 0);
  return Compose(commandWord, cmd, options, archiveName, folder, files, useResponseFile);
}

void TCab32::BuildExtractCommand(HWND /*window*/, const std::string& archiveName,
                                 const TArchiverOptions& options, const std::string& folder,
                                 const TFileList& files, bool /*useResponseFile*/,
                                 std::string& commandLine) {
  // The archive name is expanded to a full path for extraction, while packing below passes it
  // unchanged.
  commandLine = CabCommand("-x", options, platform::ExpandFileName(archiveName), folder, files,
                           WantsResponseFile(options, TResFileUse::ruOnUnpack));
}

void TCab32::BuildPackCommand(HWND /*window*/, const std::string& archiveName,
                              const TArchiverOptions& options, const std::string& folder,
                              const TFileList& files, bool /*useResponseFile*/,
                              std::string& commandLine) {
  commandLine = CabCommand("-a", options, archiveName, folder, files,
                           WantsResponseFile(options, TResFileUse::ruOnPack));
}

void TCab32::BuildSfxCommand(HWND /*window*/, const std::string& archiveName,
                             const TArchiverOptions& options, const std::string& outputFolder,
                             std::string& commandLine) {
  commandLine = CabCommand("-f", options, archiveName, outputFolder, {}, false);
}

void TCab32::BuildExtractMemCommand(HWND /*window*/, const std::string& archiveName,
                                    const TArchiverOptions& options, const std::string& memberName,
                                    std::string& commandLine) {
  // Uses an empty command word and no folder, with the one member as the only name and no response
  // file.
  commandLine =
      CabCommand("", options, platform::ExpandFileName(archiveName), "", {memberName}, false);
}

bool TCab32::IsCabArchive(const std::string& fileName) {
  // With false, the library is asked to open the file even when it does not exist.
  return ClassLibraryOpens<TCab32>(fileName, false);
}

}  // namespace archiver

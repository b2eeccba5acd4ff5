/*
 * Holds the steps that every format back-end shares: naming the self-extracting file, deciding on
 * response files, testing whether a library can open a file, and assembling a command line in a
 * fixed order.
 */
#include "archiver/backends/BackEnd.h"

#include "archiver/backends/ArchiverDllApi.h"
#include "platform/Paths.h"

namespace archiver {

bool WantsResponseFile(const TArchiverOptions& options, TResFileUse use) {
  return options.ResFileUsage.Contains(use);
}

std::string SelfExtractingFileName(const std::string& archiveName, std::string_view extension,
                                   const std::string& outputFolder) {
  const std::string beside = platform::ChangeFileExt(archiveName, extension);
  // Per the header, "C:\a\b.lzh" with ".exe" and "D:\out" gives "D:\out\b.exe". With an empty
  // folder the result stays beside the archive as "C:\a\b.exe".
  if (outputFolder.empty()) return beside;
  return platform::JoinPath(outputFolder, platform::ExtractFileName(beside));
}

bool LibraryOpens(TCustomArchiverDll& dll, const std::string& fileName, bool fileMustExist) {
  const std::string fullName = platform::ExpandFileName(fileName);
  // The existence check and the open both use the expanded path, so a relative name is tested and
  // opened the same way.
  if (fileMustExist && !platform::FileExists(fullName)) return false;
  const dllapi::HARC archive = dll.OpenArchive(nullptr, fullName, dllapi::kOpenArchiveMode);
  if (!archive) return false;
  // The handle only answers yes or no, so it is closed before returning true.
  dll.CloseArchive(archive);
  return true;
}

std::string TBackEnd::Compose(std::string_view commandWord, TCmdOpt& cmd,
                              const TArchiverOptions& options, const std::string& archiveName,
                              const std::string& folder, const TFileList& files,
                              bool useResponseFile) {
  // UserOptions follow the format's own switches already in cmd and come before the archive name
  // and the names.
  cmd.Add(options.UserOptions);
  AddArchiveAndBase(cmd, archiveName, folder);
  AddFileList(cmd, options, files, useResponseFile);
  // cmd is extended in place, so the caller's TCmdOpt holds the whole switch text afterwards.
  return std::string(commandWord) + cmd.Text;
}

std::int32_t TBackEnd::SelfExtractingFileWritten(std::string& commandLine) {
  // The line is cleared rather than left as passed in, so no earlier command text survives into
  // the result.
  commandLine.clear();
  return 0;
}

}  // namespace archiver

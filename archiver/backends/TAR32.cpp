/*
 * Turns the tar options into TAR32.DLL command lines for packing, extraction and single-member
 * extraction, copies kmtarsef.exe and the archive into a self-extracting file, and asks the
 * library what kind of archive a file is. Every command goes through TarCommand, whose compression
 * switch comes from the kind fixed at construction, so TTgz32 and TBZ232 reuse it unchanged.
 */
#include "archiver/backends/TAR32.h"

#include "framework/Exceptions.h"
#include "platform/SearchPath.h"

namespace archiver {

std::string TTar32::TarCommand(std::string_view commandWord, const TArchiverOptions& options,
                               const std::string& archiveName, const std::string& folder,
                               const TFileList& files, bool useResponseFile) {
  TCmdOpt cmd;
  cmd.SpaceAfterSwitch = true;
  cmd.AddFlag("AH", options.a > 0);
  // a = 0 gives "I" and a > 0 gives "AH"; a negative a adds neither.
  cmd.AddFlag("I", options.a == 0);
  // The library's own dialog is turned off only when there is no owner window and n is above zero.
  cmd.AddFlag("-display-dialog=0", !HasOwnerWindow() && options.n > 0);
  cmd.AddFlag("g", options.o > 0);
  cmd.AddNumber("-check-all-path=", options.p);
  cmd.AddNumber("-use-directory=", options.x);
  if (compression_ != TCompression::cmNone) {
    // The level follows the switch; without one the library's default applies.
    const std::string compress = compression_ == TCompression::cmGzip ? "z" : "B";
    // Example: gzip with jm = 6 adds "z" with 6; a jm of 0 or below adds a bare "z".
    if (options.jm >= 1) {
      cmd.AddNumber(compress, options.jm);
    } else {
      cmd.AddFlag(compress, true);
    }
  }
  cmd.Add(options.UserOptions);
  if (!archiveName.empty()) {
    CheckQuotableName(archiveName);
    cmd.AddPath("f", archiveName);
  }
  if (!folder.empty()) {
    CheckQuotableName(folder);
    cmd.AddDir("o", folder);
  }
  AddFileList(cmd, options, files, useResponseFile);
  return std::string(commandWord) + cmd.Text;
}

void TTar32::BuildExtractCommand(HWND /*window*/, const std::string& archiveName,
                                 const TArchiverOptions& options, const std::string& folder,
                                 const TFileList& files, bool /*useResponseFile*/,
                                 std::string& commandLine) {
  // Whether a response file is used comes from the options for unpacking; the caller's flag is
  // ignored.
  commandLine = TarCommand("x", options, archiveName, folder, files,
                           WantsResponseFile(options, TResFileUse::ruOnUnpack));
}

void TTar32::BuildPackCommand(HWND /*window*/, const std::string& archiveName,
                              const TArchiverOptions& options, const std::string& folder,
                              const TFileList& files, bool /*useResponseFile*/,
                              std::string& commandLine) {
  commandLine = TarCommand("c", options, archiveName, folder, files,
                           WantsResponseFile(options, TResFileUse::ruOnPack));
}

void TTar32::BuildExtractMemCommand(HWND /*window*/, const std::string& archiveName,
                                    const TArchiverOptions& options, const std::string& memberName,
                                    std::string& commandLine) {
  // No command word, no output folder and no response file: the single member is the only name
  // listed.
  commandLine = TarCommand("", options, archiveName, "", {memberName}, false);
}

std::int32_t TTar32::MakeSfx(HWND /*window*/, const std::string& archiveName,
                             const TArchiverOptions& /*options*/, const std::string& outputFolder,
                             std::string& commandLine, TOutput /*output*/) {
  // Only bzip2 is refused; plain and gzip archives take the same stub.
  if (compression_ == TCompression::cmBzip2) {
    throw EArchiver("BZ2 形式書庫は自己解凍形式にできません。");
  }
  const std::string stubName = "kmtarsef.exe";
  const std::string stub = platform::SearchPath(stubName);
  if (stub.empty()) throw ESfxNoRequiredFile("tar/tgz", "", stubName);
  // The result is the stub followed by the archive, named after the archive with ".EXE" and placed
  // in the output folder.
  WriteSelfExtractingFile(SelfExtractingFileName(archiveName, ".EXE", outputFolder),
                          {stub, archiveName});
  return SelfExtractingFileWritten(commandLine);
}

TArchiverType TTar32::TarArchiveType(const std::string& fileName) {
  try {
    LoadDLL();
    // Loading may throw; any exception, like any unlisted type number, answers atNone.
    switch (ClassDll()->GetArchiveType(fileName)) {
      case 1:
        return TArchiverType::atTar;
      case 2:
      case 3:
      case 4:
      case 5:
        return TArchiverType::atTgz;
      case 6:
      case 7:
        return TArchiverType::atBZ2;
      default:
        return TArchiverType::atNone;
    }
  } catch (const std::exception&) {
    return TArchiverType::atNone;
  }
}

}  // namespace archiver

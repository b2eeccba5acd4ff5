/*
 * Drives the 7-Zip back-end. SevenZipCommand assembles the extract, update and delete command
 * lines itself rather than through Compose. MakeSfx writes the self-extracting file itself and
 * leaves no command to run. The module and configuration file names live in one process-wide
 * settings object behind static-style accessors, so a value set once applies to every later
 * MakeSfx call. MakeSfx looks for the module first in the folder the registry names and then on
 * the search path.
 */
#include "archiver/backends/SZIP32.h"

#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/SearchPath.h"

namespace archiver {
namespace {

// An empty Module means the default module name is used, and an empty ConfigFile means no
// configuration part is written.
struct TSfxSettings {
  std::string Module;
  std::string ConfigFile;
};

TSfxSettings& SfxSettings() {
  // This function-local static is built on first use and shared by every caller in the process.
  static TSfxSettings settings;
  return settings;
}

// The folder 7-Zip was installed into; empty when it is not known.
std::string SevenZipFolder() {
  std::string folder;
  platform::RegistryReadString(platform::TRegistryRoot::rrLocalMachine, "SOFTWARE\\7-ZIP", "Path",
                               folder);
  return folder;
}

}  // namespace

const std::string& TSevenZip32::SfxModule() {
  return SfxSettings().Module;
}

void TSevenZip32::SetSfxModule(std::string moduleName) {
  SfxSettings().Module = std::move(moduleName);
}

const std::string& TSevenZip32::SfxConfigFile() {
  return SfxSettings().ConfigFile;
}

void TSevenZip32::SetSfxConfigFile(std::string fileName) {
  SfxSettings().ConfigFile = std::move(fileName);
}

std::string TSevenZip32::SevenZipCommand(std::string_view commandWord,
                                         const TArchiverOptions& options,
                                         const std::string& archiveName, const std::string& folder,
                                         const TFileList& files, bool useResponseFile) {
  TCmdOpt cmd;
  // The -ao choice applies to extraction only, and the first matching test wins. For example, m =
  // 2 gives "-aou" even when jn or c is set. When none of the tests match, nothing is added.
  if (commandWord == "x") {
    // Existing files: rename the extracted one, skip it, or overwrite it.
    if (options.m == 2) {
      cmd.Add("-aou");
    } else if (options.jn > 0) {
      cmd.Add("-aos");
    } else if (options.c > 0) {
      cmd.Add("-aoa");
    }
  }
  cmd.Add("-ms=off");
  cmd.AddFlag("hide", options.n > 0);
  // r = 0 gives "r-", r = 2 or more gives "r", and r = 1 adds neither.
  cmd.AddFlag("r-", options.r == 0);
  cmd.AddFlag("r", options.r > 1);
  cmd.AddDir("w", options.w);
  cmd.AddFlag("y", options.y > 0);
  cmd.AddFiles("x!", {FileSpec(options.jx)});
  // CheckQuotableName runs on the folder only when the folder is set, but it always runs on the
  // archive name.
  if (!IsUnsetText(folder)) CheckQuotableName(folder);
  cmd.AddDir("o", folder);
  // Unlike Compose, the output folder comes before UserOptions, and the archive name comes after
  // them.
  cmd.Add(options.UserOptions);
  CheckQuotableName(archiveName);
  cmd.AddPath("", archiveName);
  AddFileList(cmd, options, files, useResponseFile);
  // The word is chosen last: "x" with x = 0 becomes "e", and every other word or x value passes
  // unchanged.
  const std::string_view word = commandWord == "x" && options.x == 0 ? "e" : commandWord;
  return std::string(word) + cmd.Text;
}

void TSevenZip32::BuildExtractCommand(HWND /*window*/, const std::string& archiveName,
                                      const TArchiverOptions& options, const std::string& folder,
                                      const TFileList& files, bool /*useResponseFile*/,
                                      std::string& commandLine) {
  // useResponseFile is ignored here and in the other two builders, and each reads its own kind
  // from the option set.
  commandLine = SevenZipCommand("x", options, archiveName, folder, files,
                                WantsResponseFile(options, TResFileUse::ruOnUnpack));
}

void TSevenZip32::BuildPackCommand(HWND /*window*/, const std::string& archiveName,
                                   const TArchiverOptions& options, const std::string& folder,
                                   const TFileList& files, bool /*useResponseFile*/,
                                   std::string& commandLine) {
  commandLine = SevenZipCommand("u", options, archiveName, folder, files,
                                WantsResponseFile(options, TResFileUse::ruOnPack));
}

void TSevenZip32::BuildDeleteCommand(HWND /*window*/, const std::string& archiveName,
                                     const TArchiverOptions& options, const std::string& folder,
                                     const TFileList& files, bool /*useResponseFile*/,
                                     std::string& commandLine) {
  commandLine = SevenZipCommand("d", options, archiveName, folder, files,
                                WantsResponseFile(options, TResFileUse::ruOnRemoveItem));
}

std::int32_t TSevenZip32::MakeSfx(HWND /*window*/, const std::string& archiveName,
                                  const TArchiverOptions& options, const std::string& outputFolder,
                                  std::string& commandLine, TOutput /*output*/) {
  const std::string installFolder = SevenZipFolder();
  // An empty SfxModule setting falls back to "7z.sfx".
  const std::string moduleName = SfxModule().empty() ? "7z.sfx" : SfxModule();
  // The gw check comes before any file lookup, so gw below 1 fails even when the module is
  // present.
  if (options.gw < 1) throw EArchiver("16bit SFX を作成することはできません。");
  std::string module;
  // The install folder is tried first, so a module there wins over one on the search path.
  if (!installFolder.empty()) {
    const std::string installed = platform::JoinPath(installFolder, moduleName);
    if (platform::FileExists(installed)) module = installed;
  }
  if (module.empty()) module = platform::SearchPath(moduleName);
  // When neither place has the module, the error carries the module name that was looked for.
  if (module.empty()) throw ESfxNoRequiredFile("7z", "", moduleName);
  const std::string outputName = SelfExtractingFileName(archiveName, ".exe", outputFolder);
  // The parts are written in order: module, then the config file when one is set, then the
  // archive.
  if (SfxConfigFile().empty()) {
    WriteSelfExtractingFile(outputName, {module, archiveName});
  } else {
    WriteSelfExtractingFile(outputName, {module, SfxConfigFile(), archiveName});
  }
  // The file is already written, so this only clears commandLine and returns 0.
  return SelfExtractingFileWritten(commandLine);
}

}  // namespace archiver

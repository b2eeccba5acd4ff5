/*
 * Drives zip archives through up to three libraries, UNZIP32.DLL, ZIP32J.DLL and LMZIP32.DLL,
 * which TZipDll loads side by side. Each call first resolves its entry from those modules in a
 * fixed order of preference and then hands over to the shared TCustomArchiverDll code, so
 * whichever library offers an entry serves it. TZip32 chooses the command syntax by which modules
 * are present: UNZIP32.DLL style for extraction, ZIP32J.DLL style for packing, deletion and
 * freshening, and LMZIP32.DLL as a fallback. Packing goes through a replacement path that is
 * committed on success. A self-extracting file is a stub plus the archive, adjusted by ZIP32J.DLL,
 * after which the plain archive is deleted.
 */
#include "archiver/backends/ZIP32.h"

#include <cstring>

#include "archiver/backends/BackEnd.h"
#include "framework/Exceptions.h"
#include "platform/CodePage.h"
#include "platform/FileReplacement.h"
#include "platform/Paths.h"
#include "platform/SearchPath.h"

namespace archiver {

using dllapi::TCommandEntry;
using platform::TFileTime;

// ---- TZipDll ----

TZipDll::~TZipDll() {
  // The qualified call runs this class's Unload, releasing all three modules before the base part
  // is destroyed.
  TZipDll::Unload();
}

void TZipDll::Load() {
  // Load is repeated at the start of most calls below, so the modules are in place before any
  // entry is looked up.
  unzipModule_.Load(kUnzipDllName);
  zipModule_.Load(kZipDllName);
  lmzipModule_.Load(kLmzipDllName);
}

void TZipDll::Unload() {
  // ZipEntry and UnzipEntry point into these modules, so they are cleared along with them.
  unzipModule_.Reset();
  lmzipModule_.Reset();
  zipModule_.Reset();
  ZipEntry = nullptr;
  UnzipEntry = nullptr;
  TCustomArchiverDll::Unload();
}

void* TZipDll::FindEntryAddress(const std::string& entryName,
                                std::initializer_list<HMODULE> modules, bool required) const {
  for (HMODULE module : modules) {
    // Modules that are absent are skipped, so the list can name every candidate whatever has
    // loaded.
    if (!module) continue;
    std::string name = entryName;
    // LMZIP32.DLL spells its entries "Unzip...".
    if (module == LmzipModule() && name.size() >= 3 && name[2] == 'Z') name[2] = 'z';
    if (void* address = LookupEntry(module, name)) return address;
  }
  // When required is false, a missing entry yields nullptr, which the caller stores as it is.
  if (required) throw EEntryNotFound::NotInAnyModule(entryName);
  return nullptr;
}

std::int32_t TZipDll::Command(HWND window, const std::string& /*archiveName*/,
                              const std::string& commandLine, char* output,
                              std::uint32_t outputSize) {
  Load();
  // Extraction commands go to UNZIP32.DLL's UnZip, or to LMZIP32.DLL's Unzip when UNZIP32.DLL is
  // absent; the entry is looked up again on every call.
  UnzipEntry = FindEntry<TCommandEntry>("UnZip", {UnzipModule(), LmzipModule()}, true);
  // An output size of zero passes a null pointer instead of the output buffer.
  return UnzipEntry(window, commandLine.c_str(), outputSize == 0 ? nullptr : output, outputSize);
}

std::int32_t TZipDll::PackCommand(HWND window, const std::string& /*archiveName*/,
                                  const std::string& commandLine, char* output,
                                  std::uint32_t outputSize, TPackTarget /*target*/) {
  Load();
  // Packing commands prefer ZIP32J.DLL's Zip and fall back to LMZIP32.DLL.
  ZipEntry = FindEntry<TCommandEntry>("Zip", {ZipModule(), LmzipModule()}, true);
  return ZipEntry(window, commandLine.c_str(), outputSize == 0 ? nullptr : output, outputSize);
}

std::int32_t TZipDll::CheckArchive(const std::string& archiveName, std::int32_t mode) {
  Load();
  // The content check prefers UNZIP32.DLL, then LMZIP32.DLL, then ZIP32J.DLL.
  Entries.CheckArchive = FindEntry<dllapi::TCheckArchiveEntry>(
      "UnZipCheckArchive", {UnzipModule(), LmzipModule(), ZipModule()}, true);
  return TCustomArchiverDll::CheckArchive(archiveName, mode);
}

std::int32_t TZipDll::CloseArchive(HARC archive) {
  Load();
  // Archive handles are opened, searched and closed with a single order, LMZIP32.DLL first, then
  // ZIP32J.DLL, then UNZIP32.DLL, so all four calls resolve in the same sequence.
  Entries.CloseArchive = FindEntry<dllapi::TCloseArchiveEntry>(
      "UnZipCloseArchive", {LmzipModule(), ZipModule(), UnzipModule()}, true);
  return TCustomArchiverDll::CloseArchive(archive);
}

std::int32_t TZipDll::ExtractMem(HWND window, const std::string& commandLine, std::uint8_t* buffer,
                                 std::uint32_t bufferSize, void* time, std::uint16_t* attribute,
                                 std::uint32_t* written) {
  Entries.ExtractMem = FindEntry<dllapi::TExtractMemEntry>(
      "UnZipExtractMem", {UnzipModule(), LmzipModule(), ZipModule()}, true);
  return TCustomArchiverDll::ExtractMem(window, commandLine, buffer, bufferSize, time, attribute,
                                        written);
}

std::int32_t TZipDll::FindFirst(HARC archive, const std::string& wildName,
                                dllapi::TMemberInfo& info) {
  Load();
  Entries.FindFirst = FindEntry<dllapi::TFindFirstEntry>(
      "UnZipFindFirst", {LmzipModule(), ZipModule(), UnzipModule()}, true);
  return TCustomArchiverDll::FindFirst(archive, wildName, info);
}

std::int32_t TZipDll::FindNext(HARC archive, dllapi::TMemberInfo& info) {
  Entries.FindNext = FindEntry<dllapi::TFindNextEntry>(
      "UnZipFindNext", {LmzipModule(), ZipModule(), UnzipModule()}, true);
  return TCustomArchiverDll::FindNext(archive, info);
}

std::int32_t TZipDll::KillOwnerWindowEx(HWND window) {
  // Owner-window entries come only from UNZIP32.DLL, and they must be present there.
  ResolveEntry(Entries.KillOwnerWindowEx, UnzipModule(), "UnZipKillOwnerWindowEx", true);
  return TCustomArchiverDll::KillOwnerWindowEx(window);
}

TZipDll::HARC TZipDll::OpenArchive(HWND window, const std::string& archiveName,
                                   std::uint32_t mode) {
  Load();
  Entries.OpenArchive = FindEntry<dllapi::TOpenArchiveEntry>(
      "UnZipOpenArchive", {LmzipModule(), ZipModule(), UnzipModule()}, true);
  return TCustomArchiverDll::OpenArchive(window, archiveName, mode);
}

std::int32_t TZipDll::SetOwnerWindowEx(HWND window, dllapi::TArchiverProc callback) {
  ResolveEntry(Entries.SetOwnerWindowEx, UnzipModule(), "UnZipSetOwnerWindowEx", true);
  return TCustomArchiverDll::SetOwnerWindowEx(window, callback);
}

std::int32_t TZipDll::GetWriteTimeEx(HARC archive, TFileTime& time) {
  Entries.GetWriteTimeEx = FindEntry<dllapi::TGetTimeExEntry>(
      "UnZipGetWriteTimeEx", {LmzipModule(), ZipModule(), UnzipModule()}, false);
  return TCustomArchiverDll::GetWriteTimeEx(archive, time);
}

std::int32_t TZipDll::GetCreateTimeEx(HARC archive, TFileTime& time) {
  Entries.GetCreateTimeEx = FindEntry<dllapi::TGetTimeExEntry>(
      "UnZipGetCreateTimeEx", {LmzipModule(), ZipModule(), UnzipModule()}, false);
  return TCustomArchiverDll::GetCreateTimeEx(archive, time);
}

std::int32_t TZipDll::GetAccessTimeEx(HARC archive, TFileTime& time) {
  Entries.GetAccessTimeEx = FindEntry<dllapi::TGetTimeExEntry>(
      "UnZipGetAccessTimeEx", {LmzipModule(), ZipModule(), UnzipModule()}, false);
  return TCustomArchiverDll::GetAccessTimeEx(archive, time);
}

// ---- TZip32 ----

namespace {

constexpr const char* kZipArchiveKind = "zip";

// Options are 8-bit values where -1 means unset; "exactly 0" tests must not match unset.
bool IsSet(std::int8_t value, int wanted) {
  return value == wanted;
}

[[noreturn]] void RaiseReplaceError(const std::string& archiveName, int error) {
  // The message carries the archive name and the text std::strerror gives for the error, and the
  // exception also carries the error number itself.
  throw framework::EInOutError(framework::Format("書庫ファイル %s を置き換えられません: %s",
                                                 {archiveName, std::strerror(error)}),
                               error);
}

}  // namespace

std::int32_t TZip32::Pack(HWND window, const std::string& archiveName,
                          const TArchiverOptions& options, const std::string& baseFolder,
                          const TFileList& files, bool useResponseFile, std::string& commandLine,
                          TOutput output) {
  // The libraries add to an archive they find, and the old archive must keep its name until the
  // new one is complete: the new one is written apart and takes the name in one rename.
  platform::TFileReplacement replacement;
  // Begin returns a nonzero error number when the replacement cannot be prepared, and this happens
  // before any library runs.
  if (const int error = replacement.Begin(archiveName)) RaiseReplaceError(archiveName, error);
  // The library is given WritePath rather than archiveName, so the built commandLine names that
  // path.
  const std::int32_t result = TArchiver::Pack(window, replacement.WritePath(), options, baseFolder,
                                              files, useResponseFile, commandLine, output);
  // A nonzero library result returns before Commit, so archiveName never receives the new content.
  if (result != 0) return result;
  if (const int error = replacement.Commit()) RaiseReplaceError(archiveName, error);
  return 0;
}

std::int32_t TZip32::MakeSfx(HWND window, const std::string& archiveName,
                             const TArchiverOptions& options, const std::string& outputFolder,
                             std::string& commandLine, TOutput output) {
  // The self-extracting file takes the archive's place once the library has adjusted it.
  const std::int32_t result =
      TArchiver::MakeSfx(window, archiveName, options, outputFolder, commandLine, output);
  // The plain archive is removed only on success; on failure it stays where it is.
  if (result == 0) platform::DeleteFile(archiveName);
  return result;
}

TZipDll& TZip32::Binding() {
  return static_cast<TZipDll&>(Dll());
}

std::string TZip32::EscapeZipName(const std::string& name) {
  std::string result;
  std::string_view rest(name);
  // A leading '-' becomes "[-]" so that the name cannot start a switch.
  if (!rest.empty() && rest.front() == '-') {
    result += "[-]";
    rest.remove_prefix(1);
  }
  for (;;) {
    const std::size_t delimiter = platform::FindChar(rest, platform::kPathDelimiter);
    const std::size_t bracket = platform::FindChar(rest, '[');
    // Whichever character comes first is handled; npos is the largest value, so a missing one
    // never wins, and the loop ends when both are missing.
    const std::size_t pos = std::min(delimiter, bracket);
    if (pos == std::string_view::npos) break;
    result.append(rest.substr(0, pos));
    // Example: "-x[1]" becomes "[-]x[[]1]", and each path delimiter becomes "/".
    result += pos == bracket ? "[[]" : "/";
    rest.remove_prefix(pos + 1);
  }
  result.append(rest);
  return result;
}

std::string TZip32::UnzipTokens(const std::string& archiveName, const TArchiverOptions& options,
                                const std::string& folder, const TFileList& files,
                                bool useResponseFile) {
  TZipDll& dll = Binding();
  // Either extraction library will do; ZIP32J.DLL alone is not enough here.
  if (!dll.UnzipModule() && !dll.LmzipModule()) {
    throw EArchiver("ZIP 形式書庫の解凍には UNZIP32.DLL または LMZIP32.DLL が必要です。");
  }
  TCmdOpt cmd;
  cmd.NameFilter = &TZip32::EscapeZipName;
  // IsSet keeps an unset c or x from counting: c = 1 gives "o", x = 0 gives "j", and -1 gives
  // neither.
  cmd.AddFlag("o", IsSet(options.c, 1));
  cmd.AddFlag("-i", options.n > 0 || HasOwnerWindow());
  cmd.AddFlag("j", IsSet(options.x, 0));
  cmd.Add(options.UserOptions);
  AddArchiveAndBase(cmd, archiveName, folder);
  AddFileList(cmd, options, files, useResponseFile);
  return cmd.Text;
}

std::string TZip32::Zip32jTokens(const std::string& archiveName, const TArchiverOptions& options,
                                 const std::string& folder, const TFileList& files,
                                 bool useResponseFile) {
  TCmdOpt cmd;
  cmd.NameFilter = &TZip32::EscapeZipName;
  // Example: a = 0 gives "D" alone; a = 1 gives "S" and "D"; a = 2 gives "S" alone; a = -1 gives
  // "D" alone.
  cmd.AddFlag("S", options.a > 0);
  cmd.AddFlag("D", options.a < 2);  // directory entries only from a = 2 on
  cmd.AddFlag("v", options.l > 0);
  cmd.AddFlag("q", options.n > 0);
  cmd.AddFlag("r", options.r > 0);
  cmd.AddFlag("o", options.n > 0);
  cmd.AddFlag("u", options.u > 0);
  cmd.AddFlag("j", IsSet(options.x, 0));
  cmd.AddFlag("FF", options.jc > 0);
  cmd.AddFlag("k", options.ji > 0);
  cmd.AddNumber("", options.jm);  // "-0" stores, "-9" compresses most; unset: the default
  cmd.AddFlag("J", options.gd > 0);
  cmd.Add(options.UserOptions);
  AddArchiveAndBase(cmd, archiveName, folder);
  AddFileList(cmd, options, files, useResponseFile);
  return cmd.Text;
}

std::string TZip32::LmzipPackTokens(const std::string& archiveName, const TArchiverOptions& options,
                                    const TFileList& files, bool useResponseFile) {
  TCmdOpt cmd;
  cmd.AddFlag("o", IsSet(options.c, 1));
  cmd.AddFlag("j", IsSet(options.x, 0));
  cmd.Add(options.UserOptions);
  // LMZIP32.DLL's packing gets no base folder, so on this path the folder passed to
  // BuildPackCommand is dropped.
  AddArchiveAndBase(cmd, archiveName, "");
  AddFileList(cmd, options, files, useResponseFile);
  return cmd.Text;
}

void TZip32::BuildExtractCommand(HWND /*window*/, const std::string& archiveName,
                                 const TArchiverOptions& options, const std::string& folder,
                                 const TFileList& files, bool useResponseFile,
                                 std::string& commandLine) {
  // This "-x" syntax is used whether UNZIP32.DLL or LMZIP32.DLL carries out the command.
  commandLine = "-x" + UnzipTokens(archiveName, options, folder, files, useResponseFile);
}

void TZip32::BuildPackCommand(HWND /*window*/, const std::string& archiveName,
                              const TArchiverOptions& options, const std::string& folder,
                              const TFileList& files, bool useResponseFile,
                              std::string& commandLine) {
  TZipDll& dll = Binding();
  // ZIP32J.DLL is used whenever it is loaded, with no command word; otherwise LMZIP32.DLL gets
  // "-ru" before its tokens.
  if (dll.ZipModule()) {
    commandLine = Zip32jTokens(archiveName, options, folder, files, useResponseFile);
  } else if (dll.LmzipModule()) {
    commandLine = "-ru" + LmzipPackTokens(archiveName, options, files, useResponseFile);
  } else {
    throw EArchiver("ZIP 形式書庫の作成には ZIP32J.DLL または LMZIP32.DLL が必要です。");
  }
}

void TZip32::BuildDeleteCommand(HWND /*window*/, const std::string& archiveName,
                                const TArchiverOptions& options, const std::string& /*folder*/,
                                const TFileList& files, bool useResponseFile,
                                std::string& commandLine) {
  // Deletion uses the ZIP32J.DLL syntax with no base folder.
  commandLine = "-d" + Zip32jTokens(archiveName, options, "", files, useResponseFile);
}

void TZip32::BuildFreshenCommand(HWND /*window*/, const std::string& archiveName,
                                 const TArchiverOptions& options, const std::string& folder,
                                 const TFileList& files, bool useResponseFile,
                                 std::string& commandLine) {
  // Freshening uses the same token set as packing, prefixed with "-f".
  commandLine = "-f" + Zip32jTokens(archiveName, options, folder, files, useResponseFile);
}

void TZip32::BuildSfxCommand(HWND /*window*/, const std::string& archiveName,
                             const TArchiverOptions& options, const std::string& outputFolder,
                             std::string& commandLine) {
  // The adjusting step needs ZIP32J.DLL, so its absence is reported before any stub is searched
  // for.
  if (!Binding().ZipModule()) throw ESfxNoRequiredFile(kZipArchiveKind, "", kZipDllName);
  const bool win32 = options.gw > 0;
  // gw > 0 chooses the Win32 stub sfx32gui.dat; any other value chooses the DOS stub sfx16.dat.
  const std::string stubName = win32 ? "sfx32gui.dat" : "sfx16.dat";
  const std::string stub = platform::SearchPath(stubName);
  if (stub.empty()) throw ESfxNoRequiredFile(kZipArchiveKind, win32 ? "Win32" : "DOS", stubName);

  const std::string outputName = SelfExtractingFileName(archiveName, ".EXE", outputFolder);
  WriteSelfExtractingFile(outputName, {stub, archiveName});
  // "-A" asks ZIP32J.DLL to adjust the file just written so that the archive inside it works
  // behind the stub; the file already exists before the library runs.
  commandLine = "-A " + outputName;
}

void TZip32::BuildExtractMemCommand(HWND /*window*/, const std::string& archiveName,
                                    const TArchiverOptions& options, const std::string& memberName,
                                    std::string& commandLine) {
  // There is no command word: the member is the only name, escaped like any other, with no folder
  // and no response file.
  commandLine = UnzipTokens(archiveName, options, "", TFileList{memberName}, false);
}

bool TZip32::IsZipArchive(const std::string& fileName) {
  // The library's quick content check first, then it must open the file as well.
  try {
    LoadDLL();
    // The name is made absolute before the check. A zero answer is a firm no, and any exception,
    // during loading included, also means no.
    if (ClassDll()->CheckArchive(platform::ExpandFileName(fileName),
                                 dllapi::kCheckArchiveModeZip) == 0) {
      return false;
    }
  } catch (const std::exception&) {
    return false;
  }
  return ClassLibraryOpens<TZip32>(fileName, true);
}

}  // namespace archiver

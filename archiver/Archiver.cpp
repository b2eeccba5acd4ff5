/*
 * Implements the base back-end TArchiver and the constructors of the component's exceptions. Every
 * library call goes through Dll(), which first runs EnsureDll so the class's binding is loaded, or
 * loaded again after a FreeDLL, before it is used. The command operations ask a virtual builder
 * for a line, hand it to the caller's commandLine and run it with RunCommand (Extract) or
 * RunPackCommand (Pack, Delete, Freshen, MakeSfx). The base's builders raise, so an operation
 * fails unless a back-end overrides its builder or the operation itself. The shared helpers check
 * quoting, add names to a TCmdOpt and write self-extracting files.
 */
#include "archiver/Archiver.h"

#include <memory>
#include <vector>

#include "framework/Streams.h"
#include "platform/Paths.h"

namespace archiver {

// ---- exceptions ----

ENoArchiverDLL::ENoArchiverDLL(std::string_view description, std::string_view dllName)
    : EArchiver(framework::Format("%0:s を扱うには %1:s が 必要です。", {description, dllName})) {}

EEntryNotFound::EEntryNotFound(std::string_view modulePath, std::string_view entryName)
    : EArchiver(framework::Format("%0:s に %1:s のエントリが見つかりません。",
                                  {modulePath, entryName})) {}

// Goes through the private tag constructor so that the message is used as it stands, without the
// module path the public constructor formats in.
EEntryNotFound EEntryNotFound::NotInAnyModule(std::string_view entryName) {
  return EEntryNotFound(
      TMessageTag{},
      framework::Format("%0:s のエントリが DLL に見つかりませんでした。", {entryName}));
}

ESfxNoRequiredFile::ESfxNoRequiredFile(std::string archiveKind, std::string sfxKind,
                                       std::string requiredFile)
    : EArchiver(archiveKind + " 書庫からの" + sfxKind + "自己解凍書庫の作成には '" + requiredFile +
                "' ファイルが必要です。"),
      ArchiveKind(std::move(archiveKind)),
      SfxKind(std::move(sfxKind)),
      RequiredFile(std::move(requiredFile)) {}

// Only a double quote rejects a name; an empty name passes.
void CheckQuotableName(std::string_view name) {
  if (name.find('"') == std::string_view::npos) return;
  throw EArchiver(framework::Format(
      "ファイル名 %s は二重引用符 (\") を含むため、アーカイバ DLL に渡せません。", {name}));
}

// ---- class-level operations of the base ----

void TArchiver::LoadDLL() {
  // A static of the base, so TArchiver::LoadDLL raises every time; a back-end class reaches its
  // own through TArchiverClass, which hides it.
  throw EArchiver("Abstract method 'TArchiver.LoadDLL' was called");
}

void TArchiver::FreeDLL() {
  throw EArchiver("Abstract method 'TArchiver.FreeDLL' was called");
}

// Raises EAbstractError, not EArchiver; TArchiverClass overrides it to return the class's binding.
TCustomArchiverDll* TArchiver::ArchiverDll() {
  throw framework::EAbstractError();
}

// On the base this calls TArchiver::LoadDLL and therefore raises; only the TArchiverClass override
// loads a real binding.
void TArchiver::EnsureDll() {
  LoadDLL();
}

TCustomArchiverDll& TArchiver::Dll() {
  // Runs first because after the class's FreeDLL, ArchiverDll returns null until the binding is
  // loaded again.
  EnsureDll();
  return *ArchiverDll();
}

// ---- archive access ----

TArchiver::HARC TArchiver::OpenArchive(HWND window, const std::string& archiveName,
                                       std::uint32_t mode) {
  // The library receives the name after ExpandFileName, not the caller's text.
  return Dll().OpenArchive(window, platform::ExpandFileName(archiveName), mode);
}

std::int32_t TArchiver::FindFirst(HARC archive, const std::string& wildName,
                                  dllapi::TMemberInfo& info) {
  return Dll().FindFirst(archive, wildName, info);
}

std::int32_t TArchiver::FindNext(HARC archive, dllapi::TMemberInfo& info) {
  return Dll().FindNext(archive, info);
}

std::int32_t TArchiver::CloseArchive(HARC archive) {
  return Dll().CloseArchive(archive);
}

void TArchiver::EnumMemberHook(dllapi::TEnumMemberInfo64& /*info*/, TArchiverOptions& /*options*/,
                               bool& /*abort*/) {}

// ---- commands: build the line, hand it to the caller, run it ----

std::int32_t TArchiver::Extract(HWND window, const std::string& archiveName,
                                const TArchiverOptions& options, const std::string& baseFolder,
                                const TFileList& files, bool useResponseFile,
                                std::string& commandLine, TOutput output) {
  std::string line;
  // The line is built in a local, so when a builder raises, the caller's commandLine keeps its old
  // value.
  BuildExtractCommand(window, archiveName, options, baseFolder, files, useResponseFile, line);
  commandLine = std::move(line);
  return RunCommand(window, archiveName, commandLine, output);
}

std::int32_t TArchiver::Pack(HWND window, const std::string& archiveName,
                             const TArchiverOptions& options, const std::string& baseFolder,
                             const TFileList& files, bool useResponseFile, std::string& commandLine,
                             TOutput output) {
  std::string line;
  BuildPackCommand(window, archiveName, options, baseFolder, files, useResponseFile, line);
  // A line of many names grew in steps: it is kept while the library runs, without the room
  // it grew into.
  line.shrink_to_fit();
  // RunPackCommand reads the caller's commandLine, which stays alive for the whole library call.
  commandLine = std::move(line);
  // Pack and MakeSfx pass ptNewArchive; Delete and Freshen pass ptUpdateArchive.
  return RunPackCommand(window, archiveName, commandLine, output, TPackTarget::ptNewArchive);
}

std::int32_t TArchiver::Delete(HWND window, const std::string& archiveName,
                               const TArchiverOptions& options, const std::string& baseFolder,
                               const TFileList& files, bool useResponseFile,
                               std::string& commandLine, TOutput output) {
  std::string line;
  BuildDeleteCommand(window, archiveName, options, baseFolder, files, useResponseFile, line);
  commandLine = std::move(line);
  return RunPackCommand(window, archiveName, commandLine, output, TPackTarget::ptUpdateArchive);
}

std::int32_t TArchiver::Freshen(HWND window, const std::string& archiveName,
                                const TArchiverOptions& options, const std::string& baseFolder,
                                const TFileList& files, bool useResponseFile,
                                std::string& commandLine, TOutput output) {
  std::string line;
  BuildFreshenCommand(window, archiveName, options, baseFolder, files, useResponseFile, line);
  commandLine = std::move(line);
  return RunPackCommand(window, archiveName, commandLine, output, TPackTarget::ptUpdateArchive);
}

std::int32_t TArchiver::MakeSfx(HWND window, const std::string& archiveName,
                                const TArchiverOptions& options, const std::string& outputFolder,
                                std::string& commandLine, TOutput output) {
  std::string line;
  BuildSfxCommand(window, archiveName, options, outputFolder, line);
  commandLine = std::move(line);
  return RunPackCommand(window, archiveName, commandLine, output, TPackTarget::ptNewArchive);
}

std::int32_t TArchiver::ExtractToMemory(HWND window, const std::string& archiveName,
                                        const TArchiverOptions& options,
                                        const std::string& memberName, std::uint8_t* buffer,
                                        std::uint32_t bufferSize, std::uint32_t* written,
                                        std::string& commandLine) {
  std::string line;
  BuildExtractMemCommand(window, archiveName, options, memberName, line);
  // Copied, not moved, because line is still passed to ExtractMem; the two null arguments are
  // passed for every member extraction.
  commandLine = line;
  return Dll().ExtractMem(window, line, buffer, bufferSize, nullptr, nullptr, written);
}

std::int32_t TArchiver::CheckArchive(const std::string& archiveName, std::int32_t mode,
                                     std::int32_t extraMode) {
  // The two modes reach the library as a sum: mode 3 and extraMode 16 give 19. This equals a
  // bitwise OR only when the two share no bits.
  return Dll().CheckArchive(archiveName, mode + extraMode);
}

// ---- builders of the base: nothing is supported ----

void TArchiver::BuildExtractCommand(HWND, const std::string&, const TArchiverOptions&,
                                    const std::string&, const TFileList&, bool, std::string&) {
  throw framework::EAbstractError();
}

void TArchiver::BuildPackCommand(HWND, const std::string&, const TArchiverOptions&,
                                 const std::string&, const TFileList&, bool, std::string&) {
  // Each builder below raises EArchiver naming the unsupported operation; the calling operation
  // stops before commandLine is assigned.
  throw EArchiver("この形式では書庫ファイルの作成をサポートしておりません。");
}

void TArchiver::BuildDeleteCommand(HWND, const std::string&, const TArchiverOptions&,
                                   const std::string&, const TFileList&, bool, std::string&) {
  throw EArchiver("この形式の書庫ではファイルの削除をサポートしておりません。");
}

void TArchiver::BuildFreshenCommand(HWND, const std::string&, const TArchiverOptions&,
                                    const std::string&, const TFileList&, bool, std::string&) {
  throw EArchiver("この形式の書庫では書庫の更新をサポートしておりません。");
}

void TArchiver::BuildSfxCommand(HWND, const std::string&, const TArchiverOptions&,
                                const std::string&, std::string&) {
  throw EArchiver("この形式では自己解凍書庫の作成をサポートしておりません。");
}

void TArchiver::BuildExtractMemCommand(HWND, const std::string&, const TArchiverOptions&,
                                       const std::string&, std::string&) {
  throw EArchiver("この形式ではメモリ展開をサポートしておりません。");
}

// ---- owner window and enumeration ----

bool TArchiver::SetOwnerWindow(HWND window, dllapi::TArchiverProc callback) {
  // The window is stored before the library answers, so HasOwnerWindow reports true even when
  // SetOwnerWindowEx returns 0 or raises.
  ownerWindow_ = window;
  return Dll().SetOwnerWindowEx(window, callback) != 0;
}

bool TArchiver::KillOwnerWindow(HWND window) {
  // The window is forgotten whatever the library answers, also when it raises.
  struct TForget {
    // Holds a reference, so the destructor clears the member ownerWindow_ itself.
    HWND& window;
    ~TForget() { window = nullptr; }
  } forget{ownerWindow_};
  // The library's answer is taken before forget clears the member; the library gets the window
  // argument, which need not be the stored one.
  return Dll().KillOwnerWindowEx(window) != 0;
}

std::int32_t TArchiver::SetEnumMembersProc(dllapi::TEnumMembersProc proc, std::uint32_t number) {
  return Dll().SetEnumMembersProc64(proc, number);
}

std::int32_t TArchiver::ClearEnumMembersProc() {
  return Dll().ClearEnumMembersProc64();
}

// ---- steps shared by the back-ends' builders ----

std::int32_t TArchiver::RunCommand(HWND window, const std::string& archiveName,
                                   const std::string& commandLine, TOutput output) {
  // An empty TOutput passes a length of 0, so the library gets no report area.
  return Dll().Command(window, archiveName, commandLine, output.data(),
                       static_cast<std::uint32_t>(output.size()));
}

std::int32_t TArchiver::RunPackCommand(HWND window, const std::string& archiveName,
                                       const std::string& commandLine, TOutput output,
                                       TPackTarget target) {
  return Dll().PackCommand(window, archiveName, commandLine, output.data(),
                           static_cast<std::uint32_t>(output.size()), target);
}

void TArchiver::AddArchiveAndBase(TCmdOpt& cmd, const std::string& archiveName,
                                  const std::string& baseFolder) {
  // Both names are checked before anything is added, so a rejected name leaves cmd unchanged; the
  // folder is checked only when IsUnsetText does not report it unset.
  CheckQuotableName(archiveName);
  if (!IsUnsetText(baseFolder)) CheckQuotableName(baseFolder);
  cmd.AddPath("", archiveName);
  cmd.AddDir("", baseFolder);
}

std::size_t TArchiver::AddFileList(TCmdOpt& cmd, const TArchiverOptions& options,
                                   const TFileList& files, bool useResponseFile) {
  // A response file is used only when the caller asks for one and ResFileName is set and not
  // empty. With useResponseFile true but ResFileName "", the names go inline through AddFiles.
  const bool viaResponseFile =
      useResponseFile && !IsUnsetText(options.ResFileName) && !options.ResFileName.empty();
  const std::size_t count =
      viaResponseFile ? cmd.WriteResponseFile(files, options.ResFileName) : cmd.AddFiles("", files);
  // UserFileList is appended in both cases and is not part of the returned count.
  cmd.Add(options.UserFileList);
  return count;
}

void TArchiver::WriteSelfExtractingFile(const std::string& outputName,
                                        std::initializer_list<std::string> sources,
                                        std::string_view trailer) {
  // Names are compared after expansion, as exact strings, so "a.exe" and its full path count as
  // the same file.
  const std::string output = platform::ExpandFileName(outputName);
  for (const std::string& source : sources) {
    // Creating the output would truncate the source before it is read.
    if (platform::ExpandFileName(source) == output) {
      throw EArchiver(framework::Format(
          "自己解凍書庫 %s は元のファイルと同じ名前になるため作成できません。", {outputName}));
    }
  }
  // Every source is opened before the output is created, so a source that cannot be opened raises
  // before an existing output is replaced; the unique_ptrs close the inputs on every path.
  std::vector<std::unique_ptr<framework::TFileStream>> inputs;
  for (const std::string& source : sources) {
    inputs.push_back(std::make_unique<framework::TFileStream>(source, framework::fmOpenRead));
  }
  // fmCreate creates the file or empties an existing one.
  framework::TFileStream out(outputName, framework::fmCreate);
  for (const auto& input : inputs) out.CopyFrom(*input, 0);
  // The trailer is written only when it has content.
  if (!trailer.empty()) out.WriteBuffer(trailer.data(), static_cast<std::int64_t>(trailer.size()));
}

}  // namespace archiver

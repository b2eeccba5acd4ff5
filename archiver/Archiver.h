// TArchiver, the abstract base of every archiver back-end, and the component's exceptions.
// Each command-style operation asks its builder for a command line, hands it back to the
// caller and runs it through the back-end class's library binding. Each back-end class owns
// one process-wide binding (TArchiverClass below), loaded when its first object is made.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "archiver/ArchiverDll.h"
#include "archiver/ArchiverOptions.h"
#include "archiver/CmdOpt.h"
#include "archiver/backends/ArchiverDllApi.h"
#include "framework/Classes.h"
#include "framework/Exceptions.h"
#include "platform/WindowMessages.h"

namespace archiver {

// The component's own errors.
class EArchiver : public framework::Exception {
  using framework::Exception::Exception;
};

// Raises EArchiver naming the file when the name cannot be written between double quotes so
// that the library reads back exactly this name (it holds a double quote itself).
void CheckQuotableName(std::string_view name);

// A library that cannot be loaded.
class ENoArchiverDLL : public EArchiver {
 public:
  ENoArchiverDLL(std::string_view description, std::string_view dllName);
};

// A required entry that a library does not export.
class EEntryNotFound : public EArchiver {
 public:
  // "<module path> に <entry> のエントリが見つかりません。"
  EEntryNotFound(std::string_view modulePath, std::string_view entryName);
  // "<entry> のエントリが DLL に見つかりませんでした。": no library of a group exports it.
  static EEntryNotFound NotInAnyModule(std::string_view entryName);

 private:
  struct TMessageTag {};
  EEntryNotFound(TMessageTag, std::string message) : EArchiver(std::move(message)) {}
};

// A file needed to make a self-extracting archive is missing.
class ESfxNoRequiredFile : public EArchiver {
 public:
  ESfxNoRequiredFile(std::string archiveKind, std::string sfxKind, std::string requiredFile);
  std::string ArchiveKind;   // "zip", "7z", "tar/tgz"
  std::string SfxKind;       // "Win32", "DOS" or empty
  std::string RequiredFile;  // "sfx32gui.dat", "ZIP32J.DLL"
};

class TArchiver : public framework::TObject {
 public:
  using HARC = dllapi::HARC;
  using TOutput = std::span<char>;  // the library's report area; empty = none

  ~TArchiver() override = default;
  TArchiver(const TArchiver&) = delete;
  TArchiver& operator=(const TArchiver&) = delete;
  std::string ClassName() const override { return "TArchiver"; }

  // Class-level operations of the base: a back-end class hides them with its own
  // (TArchiverClass); called on TArchiver itself they raise.
  static void LoadDLL();
  static void FreeDLL();
  // The binding of the object's class; null after the class's FreeDLL.
  virtual TCustomArchiverDll* ArchiverDll();

  virtual HARC OpenArchive(HWND window, const std::string& archiveName, std::uint32_t mode);
  virtual std::int32_t FindFirst(HARC archive, const std::string& wildName,
                                 dllapi::TMemberInfo& info);
  virtual std::int32_t FindNext(HARC archive, dllapi::TMemberInfo& info);
  virtual std::int32_t CloseArchive(HARC archive);
  virtual void EnumMemberHook(dllapi::TEnumMemberInfo64& info, TArchiverOptions& options,
                              bool& abort);

  virtual std::int32_t Extract(HWND window, const std::string& archiveName,
                               const TArchiverOptions& options, const std::string& baseFolder,
                               const TFileList& files, bool useResponseFile,
                               std::string& commandLine, TOutput output);
  virtual std::int32_t Pack(HWND window, const std::string& archiveName,
                            const TArchiverOptions& options, const std::string& baseFolder,
                            const TFileList& files, bool useResponseFile, std::string& commandLine,
                            TOutput output);
  virtual std::int32_t Delete(HWND window, const std::string& archiveName,
                              const TArchiverOptions& options, const std::string& baseFolder,
                              const TFileList& files, bool useResponseFile,
                              std::string& commandLine, TOutput output);
  virtual std::int32_t Freshen(HWND window, const std::string& archiveName,
                               const TArchiverOptions& options, const std::string& baseFolder,
                               const TFileList& files, bool useResponseFile,
                               std::string& commandLine, TOutput output);
  virtual std::int32_t MakeSfx(HWND window, const std::string& archiveName,
                               const TArchiverOptions& options, const std::string& outputFolder,
                               std::string& commandLine, TOutput output);
  virtual std::int32_t ExtractToMemory(HWND window, const std::string& archiveName,
                                       const TArchiverOptions& options,
                                       const std::string& memberName, std::uint8_t* buffer,
                                       std::uint32_t bufferSize, std::uint32_t* written,
                                       std::string& commandLine);
  virtual std::int32_t CheckArchive(const std::string& archiveName, std::int32_t mode,
                                    std::int32_t extraMode);

  virtual void BuildExtractCommand(HWND window, const std::string& archiveName,
                                   const TArchiverOptions& options, const std::string& folder,
                                   const TFileList& files, bool useResponseFile,
                                   std::string& commandLine);
  virtual void BuildPackCommand(HWND window, const std::string& archiveName,
                                const TArchiverOptions& options, const std::string& folder,
                                const TFileList& files, bool useResponseFile,
                                std::string& commandLine);
  virtual void BuildDeleteCommand(HWND window, const std::string& archiveName,
                                  const TArchiverOptions& options, const std::string& folder,
                                  const TFileList& files, bool useResponseFile,
                                  std::string& commandLine);
  virtual void BuildFreshenCommand(HWND window, const std::string& archiveName,
                                   const TArchiverOptions& options, const std::string& folder,
                                   const TFileList& files, bool useResponseFile,
                                   std::string& commandLine);
  virtual void BuildSfxCommand(HWND window, const std::string& archiveName,
                               const TArchiverOptions& options, const std::string& outputFolder,
                               std::string& commandLine);
  virtual void BuildExtractMemCommand(HWND window, const std::string& archiveName,
                                      const TArchiverOptions& options,
                                      const std::string& memberName, std::string& commandLine);

  virtual bool SetOwnerWindow(HWND window, dllapi::TArchiverProc callback);
  virtual bool KillOwnerWindow(HWND window);
  virtual std::int32_t SetEnumMembersProc(dllapi::TEnumMembersProc proc, std::uint32_t number);
  virtual std::int32_t ClearEnumMembersProc();
  // Runs the class-level LoadDLL of the object's class.
  virtual void EnsureDll();

  HWND OwnerWindow() const { return ownerWindow_; }
  bool HasOwnerWindow() const { return ownerWindow_ != nullptr; }

 protected:
  // Only the most derived back-end class loads its binding on construction; a back-end
  // derived from another passes this down so the base class's library is not loaded too.
  struct TSkipLoad {};
  TArchiver() = default;
  explicit TArchiver(TSkipLoad) {}

  // The binding, loaded again if the class's FreeDLL dropped it since this object was made.
  TCustomArchiverDll& Dll();

  std::int32_t RunCommand(HWND window, const std::string& archiveName,
                          const std::string& commandLine, TOutput output);
  std::int32_t RunPackCommand(HWND window, const std::string& archiveName,
                              const std::string& commandLine, TOutput output,
                              TPackTarget target = TPackTarget::ptUpdateArchive);
  // The archive name, then the folder (nothing when empty), quoted.
  void AddArchiveAndBase(TCmdOpt& cmd, const std::string& archiveName,
                         const std::string& baseFolder);
  // The names inline or as a response file, then UserFileList; the number of names written.
  std::size_t AddFileList(TCmdOpt& cmd, const TArchiverOptions& options, const TFileList& files,
                          bool useResponseFile);
  // Creates (or replaces) the self-extracting file and writes the sources into it one after
  // the other, then the trailer. File errors propagate, and every file is closed on every
  // path; the output may not be one of the sources.
  static void WriteSelfExtractingFile(const std::string& outputName,
                                      std::initializer_list<std::string> sources,
                                      std::string_view trailer = {});

 private:
  HWND ownerWindow_ = nullptr;
};

// The class-level part of one back-end class: its process-wide binding, created by LoadDLL
// (TSelf::NewDll() makes it, then Load runs) and destroyed by FreeDLL. TBase is TArchiver, or
// the back-end class this one extends with a binding of its own.
template <class TSelf, class TBinding, class TBase = TArchiver>
class TArchiverClass : public TBase {
 public:
  TArchiverClass() : TBase(typename TBase::TSkipLoad{}) { TSelf::LoadDLL(); }

  // Creates and loads the binding unless it exists. A binding whose Load raised is dropped, so
  // the next LoadDLL tries again.
  static void LoadDLL() {
    std::unique_ptr<TBinding>& binding = Slot();
    if (binding) return;
    std::unique_ptr<TBinding> fresh = TSelf::NewDll();
    fresh->Load();
    binding = std::move(fresh);
  }
  static void FreeDLL() { Slot().reset(); }
  // The class's binding; null before LoadDLL and after FreeDLL.
  static TBinding* ClassDll() { return Slot().get(); }

  TCustomArchiverDll* ArchiverDll() override { return ClassDll(); }
  void EnsureDll() override { TSelf::LoadDLL(); }

 protected:
  explicit TArchiverClass(typename TBase::TSkipLoad skip) : TBase(skip) {}

 private:
  static std::unique_ptr<TBinding>& Slot() {
    static std::unique_ptr<TBinding> binding;
    return binding;
  }
};

}  // namespace archiver

// The ZIP back-end. UNZIP32.DLL (entries "UnZip...") reads and extracts, ZIP32J.DLL (command
// entry "Zip") packs; LMZIP32.DLL can stand in for either. TZipDll binds the three libraries
// as one group; TZip32 turns the archive operations into their command lines.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "archiver/Archiver.h"
#include "archiver/ArchiverDll.h"
#include "platform/Library.h"

namespace archiver {

inline constexpr const char* kUnzipDllName = "UNZIP32.DLL";
inline constexpr const char* kZipDllName = "ZIP32J.DLL";
inline constexpr const char* kLmzipDllName = "LMZIP32.DLL";

class TZipDll : public TCustomArchiverDll {
 public:
  TZipDll() = default;
  ~TZipDll() override;

  // Null while the library is not loaded.
  HMODULE UnzipModule() const { return unzipModule_.Handle(); }
  HMODULE LmzipModule() const { return lmzipModule_.Handle(); }
  HMODULE ZipModule() const { return zipModule_.Handle(); }

  // Loads whichever of the three libraries is not loaded yet; a missing one is no error here.
  void Load() override;
  // Frees the libraries and forgets every entry.
  void Unload() override;
  // "UnZip" of UNZIP32.DLL or LMZIP32.DLL.
  std::int32_t Command(HWND window, const std::string& archiveName, const std::string& commandLine,
                       char* output, std::uint32_t outputSize) override;
  // "Zip" of ZIP32J.DLL or LMZIP32.DLL. Replacing an archive is TZip32::Pack's business.
  std::int32_t PackCommand(HWND window, const std::string& archiveName,
                           const std::string& commandLine, char* output, std::uint32_t outputSize,
                           TPackTarget target) override;
  std::int32_t CheckArchive(const std::string& archiveName, std::int32_t mode) override;
  std::int32_t CloseArchive(HARC archive) override;
  std::int32_t ExtractMem(HWND window, const std::string& commandLine, std::uint8_t* buffer,
                          std::uint32_t bufferSize, void* time, std::uint16_t* attribute,
                          std::uint32_t* written) override;
  std::int32_t FindFirst(HARC archive, const std::string& wildName,
                         dllapi::TMemberInfo& info) override;
  std::int32_t FindNext(HARC archive, dllapi::TMemberInfo& info) override;
  std::int32_t KillOwnerWindowEx(HWND window) override;
  HARC OpenArchive(HWND window, const std::string& archiveName, std::uint32_t mode) override;
  std::int32_t SetOwnerWindowEx(HWND window, dllapi::TArchiverProc callback) override;
  std::int32_t GetWriteTimeEx(HARC archive, platform::TFileTime& time) override;
  std::int32_t GetCreateTimeEx(HARC archive, platform::TFileTime& time) override;
  std::int32_t GetAccessTimeEx(HARC archive, platform::TFileTime& time) override;

 private:
  // The first of the loaded modules, in the order given, that exports the name; LMZIP32.DLL
  // spells a third letter "Z" as "z". Null when none does; EEntryNotFound when required.
  template <class TEntry>
  TEntry FindEntry(const std::string& entryName, std::initializer_list<HMODULE> modules,
                   bool required) const {
    return reinterpret_cast<TEntry>(FindEntryAddress(entryName, modules, required));
  }
  void* FindEntryAddress(const std::string& entryName, std::initializer_list<HMODULE> modules,
                         bool required) const;

  platform::TLibrary unzipModule_;
  platform::TLibrary lmzipModule_;
  platform::TLibrary zipModule_;
  dllapi::TCommandEntry ZipEntry = nullptr;
  dllapi::TCommandEntry UnzipEntry = nullptr;
};

class TZip32 : public TArchiverClass<TZip32, TZipDll> {
 public:
  TZip32() = default;
  std::string ClassName() const override { return "TZip32"; }

  // Makes the process's one binding (LoadDLL runs its Load).
  static std::unique_ptr<TZipDll> NewDll() { return std::make_unique<TZipDll>(); }
  // The process's one ZIP binding; null before LoadDLL and after FreeDLL.
  static TZipDll* ZipDll() { return ClassDll(); }

  // A new archive in place of an existing one: the library writes it into a work folder beside
  // the old one (whose name then appears in the command line), and it takes the old one's name
  // in one rename only when the library succeeded; the old archive stays under its name until
  // then, whatever happens. EInOutError when the replacement cannot be prepared or completed.
  std::int32_t Pack(HWND window, const std::string& archiveName, const TArchiverOptions& options,
                    const std::string& baseFolder, const TFileList& files, bool useResponseFile,
                    std::string& commandLine, TOutput output) override;
  // The archive is deleted once the self-extracting file made from it is complete.
  std::int32_t MakeSfx(HWND window, const std::string& archiveName, const TArchiverOptions& options,
                       const std::string& outputFolder, std::string& commandLine,
                       TOutput output) override;

  void BuildExtractCommand(HWND window, const std::string& archiveName,
                           const TArchiverOptions& options, const std::string& folder,
                           const TFileList& files, bool useResponseFile,
                           std::string& commandLine) override;
  void BuildPackCommand(HWND window, const std::string& archiveName,
                        const TArchiverOptions& options, const std::string& folder,
                        const TFileList& files, bool useResponseFile,
                        std::string& commandLine) override;
  void BuildDeleteCommand(HWND window, const std::string& archiveName,
                          const TArchiverOptions& options, const std::string& folder,
                          const TFileList& files, bool useResponseFile,
                          std::string& commandLine) override;
  void BuildFreshenCommand(HWND window, const std::string& archiveName,
                           const TArchiverOptions& options, const std::string& folder,
                           const TFileList& files, bool useResponseFile,
                           std::string& commandLine) override;
  // Writes the self-extracting file (stub, then archive) and returns "-A <output>".
  void BuildSfxCommand(HWND window, const std::string& archiveName, const TArchiverOptions& options,
                       const std::string& outputFolder, std::string& commandLine) override;
  void BuildExtractMemCommand(HWND window, const std::string& archiveName,
                              const TArchiverOptions& options, const std::string& memberName,
                              std::string& commandLine) override;

  // Whether the file is a ZIP archive, as the libraries judge it; any error means no.
  static bool IsZipArchive(const std::string& fileName);
  // A member name as the libraries' patterns read it literally: a leading "-" becomes "[-]",
  // "[" becomes "[[]", a path delimiter "/"; whole characters only.
  static std::string EscapeZipName(const std::string& name);

 private:
  TZipDll& Binding();
  // The UNZIP32 switches, archive, folder and names (escaped).
  std::string UnzipTokens(const std::string& archiveName, const TArchiverOptions& options,
                          const std::string& folder, const TFileList& files, bool useResponseFile);
  // The ZIP32J switches, archive, folder and names (escaped).
  std::string Zip32jTokens(const std::string& archiveName, const TArchiverOptions& options,
                           const std::string& folder, const TFileList& files, bool useResponseFile);
  // LMZIP32's pack switches, archive and names (neither escaped nor with a folder).
  std::string LmzipPackTokens(const std::string& archiveName, const TArchiverOptions& options,
                              const TFileList& files, bool useResponseFile);
};

}  // namespace archiver

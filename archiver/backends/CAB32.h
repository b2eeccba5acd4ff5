// The CAB back-end (CAB32.DLL, entries "Cab..."): extraction, packing, self-extracting files
// made by the library, extraction to memory.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "archiver/ArchiverDll.h"
#include "archiver/backends/BackEnd.h"

namespace archiver {

// This class overrides no delete or freshen builder. ClassLibraryOpens<TCab32> reaches LoadDLL and
// ClassDll through it.
class TCab32 : public TArchiverClass<TCab32, TArchiverDll, TBackEnd> {
 public:
  using TArchiverClass::TArchiverClass;
  std::string ClassName() const override { return "TCab32"; }

  // Each call makes a separate CAB32.DLL binding with entry prefix "Cab", and the caller owns it.
  static std::unique_ptr<TArchiverDll> NewDll() {
    return std::make_unique<TArchiverDll>("CAB 形式書庫", "CAB32.DLL", "Cab");
  }

  // Both builders ignore useResponseFile and read ruOnUnpack or ruOnPack from the option set
  // instead.
  void BuildExtractCommand(HWND window, const std::string& archiveName,
                           const TArchiverOptions& options, const std::string& folder,
                           const TFileList& files, bool useResponseFile,
                           std::string& commandLine) override;
  void BuildPackCommand(HWND window, const std::string& archiveName,
                        const TArchiverOptions& options, const std::string& folder,
                        const TFileList& files, bool useResponseFile,
                        std::string& commandLine) override;
  // Uses the command word "-f" with the output folder in the folder slot and no names.
  void BuildSfxCommand(HWND window, const std::string& archiveName, const TArchiverOptions& options,
                       const std::string& outputFolder, std::string& commandLine) override;
  // Uses an empty command word and an expanded archive path, with the member as the only name.
  void BuildExtractMemCommand(HWND window, const std::string& archiveName,
                              const TArchiverOptions& options, const std::string& memberName,
                              std::string& commandLine) override;

  // Whether CAB32.DLL opens the file as an archive; any error means no.
  static bool IsCabArchive(const std::string& fileName);

 private:
  // Adds the CAB switches taken from the option set, then hands over to Compose.
  std::string CabCommand(std::string_view commandWord, const TArchiverOptions& options,
                         const std::string& archiveName, const std::string& folder,
                         const TFileList& files, bool useResponseFile);
};

}  // namespace archiver

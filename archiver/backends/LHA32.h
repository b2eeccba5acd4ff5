// The LHA back-end (UNLHA32.DLL, entries "Unlha..."). Its command line carries the whole
// option set: every option becomes the LHA switch of the same name. TArj32 reuses it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "archiver/ArchiverDll.h"
#include "archiver/backends/BackEnd.h"

namespace archiver {

class TLha32 : public TArchiverClass<TLha32, TArchiverDll, TBackEnd> {
 public:
  using TArchiverClass::TArchiverClass;
  std::string ClassName() const override { return "TLha32"; }

  static std::unique_ptr<TArchiverDll> NewDll() {
    return std::make_unique<TArchiverDll>("LHA 形式書庫", "UNLHA32.DLL", "Unlha");
  }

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
  void BuildSfxCommand(HWND window, const std::string& archiveName, const TArchiverOptions& options,
                       const std::string& outputFolder, std::string& commandLine) override;
  void BuildExtractMemCommand(HWND window, const std::string& archiveName,
                              const TArchiverOptions& options, const std::string& memberName,
                              std::string& commandLine) override;

  // Whether UNLHA32.DLL checks the file as an archive and opens it; any error means no.
  static bool IsLhaArchive(const std::string& fileName);

 protected:
  // The command word and every option as an LHA switch. Raises EAssertionFailed, before
  // anything reaches a library, when jso is unset, or jse on extract.
  std::string LhaCommand(std::string_view commandWord, const TArchiverOptions& options,
                         const std::string& archiveName, const std::string& folder,
                         const TFileList& files, bool useResponseFile);
};

}  // namespace archiver

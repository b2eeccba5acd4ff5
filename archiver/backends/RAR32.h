// The RAR back-end (UNRAR32.DLL, entries "Unrar..."): extraction and extraction to memory only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "archiver/ArchiverDll.h"
#include "archiver/backends/BackEnd.h"

namespace archiver {

class TRar32 : public TArchiverClass<TRar32, TArchiverDll, TBackEnd> {
 public:
  using TArchiverClass::TArchiverClass;
  std::string ClassName() const override { return "TRar32"; }

  static std::unique_ptr<TArchiverDll> NewDll() {
    return std::make_unique<TArchiverDll>("RAR 形式書庫", "UNRAR32.DLL", "Unrar");
  }

  // "-x", or "-e" (no folders) when x = 0.
  void BuildExtractCommand(HWND window, const std::string& archiveName,
                           const TArchiverOptions& options, const std::string& folder,
                           const TFileList& files, bool useResponseFile,
                           std::string& commandLine) override;
  void BuildExtractMemCommand(HWND window, const std::string& archiveName,
                              const TArchiverOptions& options, const std::string& memberName,
                              std::string& commandLine) override;

  // Whether UNRAR32.DLL opens the file as an archive; any error means no.
  static bool IsRarArchive(const std::string& fileName);

 private:
  std::string RarCommand(std::string_view commandWord, const TArchiverOptions& options,
                         const std::string& archiveName, const std::string& folder,
                         const TFileList& files, bool useResponseFile);
};

}  // namespace archiver

// The ARJ back-end (UNARJ32J.DLL, entries "Unarj..."): LHA command lines sent to the ARJ
// library. Only extraction differs, taking the caller's response-file choice.
#pragma once

#include <memory>
#include <string>

#include "archiver/backends/LHA32.h"

namespace archiver {

class TArj32 : public TArchiverClass<TArj32, TArchiverDll, TLha32> {
 public:
  using TArchiverClass::TArchiverClass;
  std::string ClassName() const override { return "TArj32"; }

  static std::unique_ptr<TArchiverDll> NewDll() {
    return std::make_unique<TArchiverDll>("ARJ 形式書庫", "UNARJ32J.DLL", "Unarj");
  }

  void BuildExtractCommand(HWND window, const std::string& archiveName,
                           const TArchiverOptions& options, const std::string& folder,
                           const TFileList& files, bool useResponseFile,
                           std::string& commandLine) override;

  // Whether UNARJ32J.DLL opens the file as an archive; any error means no.
  static bool IsArjArchive(const std::string& fileName);
};

}  // namespace archiver

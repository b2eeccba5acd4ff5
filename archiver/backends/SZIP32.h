// The 7z back-end (7-zip32.dll, entries "SevenZip..."): extraction, packing and deletion.
// Self-extracting files are written here from a 7-Zip module ("7z.sfx" unless another is
// chosen), an optional configuration file and the archive.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "archiver/ArchiverDll.h"
#include "archiver/backends/BackEnd.h"

namespace archiver {

// The self-extractor modules 7-Zip ships.
inline constexpr const char* kSevenZipSfxModules[] = {"7z.sfx", "7zC.sfx", "7zCon.sfx", "7zS.sfx",
                                                      "7zSD.sfx"};

class TSevenZip32 : public TArchiverClass<TSevenZip32, TArchiverDll, TBackEnd> {
 public:
  using TArchiverClass::TArchiverClass;
  std::string ClassName() const override { return "TSevenZip32"; }

  static std::unique_ptr<TArchiverDll> NewDll() {
    return std::make_unique<TArchiverDll>("7z 形式書庫", "7-zip32.dll", "SevenZip");
  }

  // Process-wide: the module self-extracting files start with (empty: "7z.sfx") and the
  // configuration file written after it (empty: none).
  static const std::string& SfxModule();
  static void SetSfxModule(std::string moduleName);
  static const std::string& SfxConfigFile();
  static void SetSfxConfigFile(std::string fileName);

  // "x", or "e" (no folders) when x = 0.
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
  // Writes the module, the configuration file and the archive into "<archive>.exe"; no
  // library runs. 16-bit self-extractors do not exist for 7z.
  std::int32_t MakeSfx(HWND window, const std::string& archiveName, const TArchiverOptions& options,
                       const std::string& outputFolder, std::string& commandLine,
                       TOutput output) override;

 private:
  std::string SevenZipCommand(std::string_view commandWord, const TArchiverOptions& options,
                              const std::string& archiveName, const std::string& folder,
                              const TFileList& files, bool useResponseFile);
};

}  // namespace archiver

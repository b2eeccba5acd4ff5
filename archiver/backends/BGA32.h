// The BGA back-end (BGA32.DLL, entries "Bga..."): extraction, packing, deletion and
// self-extracting files made by the library.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "archiver/ArchiverDll.h"
#include "archiver/backends/BackEnd.h"

namespace archiver {

// ClassLibraryOpens<TBGA32> reaches LoadDLL and ClassDll through this class, which declares
// neither of them itself.
class TBGA32 : public TArchiverClass<TBGA32, TArchiverDll, TBackEnd> {
 public:
  using TArchiverClass::TArchiverClass;
  std::string ClassName() const override { return "TBGA32"; }

  // Each call makes a separate binding for BGA32.DLL with entry prefix "Bga", and the caller owns
  // it.
  static std::unique_ptr<TArchiverDll> NewDll() {
    return std::make_unique<TArchiverDll>("BGA 形式書庫", "BGA32.DLL", "Bga");
  }

  // Extract, pack and delete all go through BgaCommand, with the words "x", "a" and "d". Only
  // delete takes its response-file choice from the options rather than from useResponseFile.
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
  // Uses the command word "s" with the output folder, no names and no response file.
  void BuildSfxCommand(HWND window, const std::string& archiveName, const TArchiverOptions& options,
                       const std::string& outputFolder, std::string& commandLine) override;

  // Whether the file exists and BGA32.DLL opens it as an archive; any error means no.
  static bool IsBgaArchive(const std::string& fileName);

 private:
  // Every builder here shares this switch set. It is private, so only the Build methods reach it.
  std::string BgaCommand(std::string_view commandWord, const TArchiverOptions& options,
                         const std::string& archiveName, const std::string& folder,
                         const TFileList& files, bool useResponseFile);
};

}  // namespace archiver

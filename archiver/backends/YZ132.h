// The YZ1 back-end (YYZ32.DLL, else YZ1.DLL; entries "Yz1..."). Its binding asks for the
// password of a protected archive through the library's own dialog. Self-extracting files are
// written here: a stub, the archive and the archive's length.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archiver/ArchiverDll.h"
#include "archiver/backends/BackEnd.h"

namespace archiver {

inline constexpr const char* kYyz32DllName = "YYZ32.DLL";
inline constexpr const char* kYz1DllName = "YZ1.DLL";

class TYZ1Dll : public TArchiverDll {
 public:
  using TPasswordDialogEntry = std::int32_t (*)(HWND window, char* password, std::uint32_t size);
  using TSetDefaultPasswordEntry = std::int32_t (*)(HARC archive, const char* password);

  explicit TYZ1Dll(std::string dllName);

  // Keeps the owner window for the password dialog.
  HARC OpenArchive(HWND window, const std::string& archiveName, std::uint32_t mode) override;
  // A protected archive: up to four attempts, asking for the password between them.
  std::int32_t FindFirst(HARC archive, const std::string& wildName,
                         dllapi::TMemberInfo& info) override;
  void Unload() override;

 private:
  HWND openOwnerWindow_ = nullptr;
  TSetDefaultPasswordEntry setDefaultPassword_ = nullptr;
  TPasswordDialogEntry passwordDialog_ = nullptr;
};

class TYZ1 : public TArchiverClass<TYZ1, TYZ1Dll, TBackEnd> {
 public:
  using TArchiverClass::TArchiverClass;
  std::string ClassName() const override { return "TYZ1"; }

  // A loaded binding of YYZ32.DLL, else of YZ1.DLL; EArchiver naming both when neither loads.
  static std::unique_ptr<TYZ1Dll> NewDll();

  void BuildExtractCommand(HWND window, const std::string& archiveName,
                           const TArchiverOptions& options, const std::string& folder,
                           const TFileList& files, bool useResponseFile,
                           std::string& commandLine) override;
  void BuildPackCommand(HWND window, const std::string& archiveName,
                        const TArchiverOptions& options, const std::string& folder,
                        const TFileList& files, bool useResponseFile,
                        std::string& commandLine) override;
  // Writes the stub, the archive and its length (32-bit big-endian) into "<archive>.exe"; no
  // library runs.
  std::int32_t MakeSfx(HWND window, const std::string& archiveName, const TArchiverOptions& options,
                       const std::string& outputFolder, std::string& commandLine,
                       TOutput output) override;

  // Whether the file exists and the library opens it as an archive; any error means no.
  static bool IsYz1Archive(const std::string& fileName);

 private:
  std::string Yz1Command(std::string_view commandWord, const TArchiverOptions& options,
                         const std::string& archiveName, const std::string& folder,
                         const TFileList& files, bool useResponseFile);
};

}  // namespace archiver

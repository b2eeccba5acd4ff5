// The TAR back-end (TAR32.DLL, entries "Tar..."), with its gzip (TTgz32) and bzip2 (TBZ232)
// kinds, which share its library and differ only in the compression switch. Self-extracting
// files are written here, from the kmtarsef.exe stub and the archive.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "archiver/ArchiveFile.h"
#include "archiver/ArchiverDll.h"
#include "archiver/backends/BackEnd.h"

namespace archiver {

class TTar32 : public TArchiverClass<TTar32, TArchiverDll, TBackEnd> {
 public:
  TTar32() : TTar32(TCompression::cmNone) {}
  std::string ClassName() const override { return "TTar32"; }

  static std::unique_ptr<TArchiverDll> NewDll() {
    return std::make_unique<TArchiverDll>("tar/tgz/taz/bz2 形式書庫", "TAR32.DLL", "Tar");
  }

  void BuildExtractCommand(HWND window, const std::string& archiveName,
                           const TArchiverOptions& options, const std::string& folder,
                           const TFileList& files, bool useResponseFile,
                           std::string& commandLine) override;
  void BuildPackCommand(HWND window, const std::string& archiveName,
                        const TArchiverOptions& options, const std::string& folder,
                        const TFileList& files, bool useResponseFile,
                        std::string& commandLine) override;
  // Writes kmtarsef.exe and the archive into "<archive>.EXE"; no library runs.
  std::int32_t MakeSfx(HWND window, const std::string& archiveName, const TArchiverOptions& options,
                       const std::string& outputFolder, std::string& commandLine,
                       TOutput output) override;
  void BuildExtractMemCommand(HWND window, const std::string& archiveName,
                              const TArchiverOptions& options, const std::string& memberName,
                              std::string& commandLine) override;

  // The kind of archive TAR32.DLL takes the file for: atTar, atTgz, atBZ2, or atNone (also on
  // any error).
  static TArchiverType TarArchiveType(const std::string& fileName);

 protected:
  enum class TCompression { cmNone, cmGzip, cmBzip2 };
  explicit TTar32(TCompression compression) : compression_(compression) {}

 private:
  std::string TarCommand(std::string_view commandWord, const TArchiverOptions& options,
                         const std::string& archiveName, const std::string& folder,
                         const TFileList& files, bool useResponseFile);

  const TCompression compression_;
};

class TTgz32 : public TTar32 {
 public:
  TTgz32() : TTar32(TCompression::cmGzip) {}
  std::string ClassName() const override { return "TTgz32"; }
};

class TBZ232 : public TTar32 {
 public:
  TBZ232() : TTar32(TCompression::cmBzip2) {}
  std::string ClassName() const override { return "TBZ232"; }
};

}  // namespace archiver

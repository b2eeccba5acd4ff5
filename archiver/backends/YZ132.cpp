/*
 * Binds YYZ32.DLL or YZ1.DLL, builds the Yz1 command lines and writes self-extracting files.
 * TYZ1Dll keeps the window given to OpenArchive so that, when FindFirst meets a password error, it
 * can show the library's password dialog over that window and hand the answer to the library
 * before trying again. Both password entries are resolved only when needed and cleared by Unload.
 * TYZ1 takes the first library that loads and maps the options onto the library's switches.
 */
#include "archiver/backends/YZ132.h"

#include <array>
#include <limits>

#include "framework/Streams.h"
#include "platform/SearchPath.h"

namespace archiver {

// ---- TYZ1Dll ----

TYZ1Dll::TYZ1Dll(std::string dllName) : TArchiverDll("YZ1 形式書庫", std::move(dllName), "Yz1") {}

void TYZ1Dll::Unload() {
  // These entries point into the module being unloaded; they are resolved again on the next
  // password error.
  setDefaultPassword_ = nullptr;
  passwordDialog_ = nullptr;
  TArchiverDll::Unload();
}

TYZ1Dll::HARC TYZ1Dll::OpenArchive(HWND window, const std::string& archiveName,
                                   std::uint32_t mode) {
  openOwnerWindow_ = window;
  return TArchiverDll::OpenArchive(window, archiveName, mode);
}

std::int32_t TYZ1Dll::FindFirst(HARC archive, const std::string& wildName,
                                dllapi::TMemberInfo& info) {
  constexpr int kAttempts = 4;
  std::int32_t result = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    result = TArchiverDll::FindFirst(archive, wildName, info);
    // Any result other than a password error, success included, ends the loop at once.
    if (result != dllapi::kErrorPassword) return result;
    ResolveEntry(passwordDialog_, Module(), Prefix() + "PasswordDialog", false);
    std::array<char, 256> password{};
    // If the dialog entry is missing or the dialog returns a negative value, the method gives up
    // with the password error.
    if (!passwordDialog_ || passwordDialog_(openOwnerWindow_, password.data(),
                                            static_cast<std::uint32_t>(password.size())) < 0) {
      return dllapi::kErrorPassword;
    }
    password.back() = '\0';  // whatever the dialog left there
    ResolveEntry(setDefaultPassword_, Module(), Prefix() + "SetDefaultPassword", false);
    // Without the setter the next attempt meets the same error; after the fourth attempt the last
    // result, a password error, is returned.
    if (setDefaultPassword_) setDefaultPassword_(archive, password.data());
  }
  return result;
}

// ---- TYZ1 ----

std::unique_ptr<TYZ1Dll> TYZ1::NewDll() {
  // The order sets the preference, with YYZ32.DLL tried first; an EArchiver from Load moves on to
  // the next name, while other exceptions propagate.
  for (const char* dllName : {kYyz32DllName, kYz1DllName}) {
    auto dll = std::make_unique<TYZ1Dll>(dllName);
    try {
      dll->Load();
      return dll;
    } catch (const EArchiver&) {
      // the next name
    }
  }
  throw EArchiver(std::string("Yz1 形式書庫を扱うには ") + kYyz32DllName + " か " + kYz1DllName +
                  " が必要です。");
}

std::string TYZ1::Yz1Command(std::string_view commandWord, const TArchiverOptions& options,
                             const std::string& archiveName, const std::string& folder,
                             const TFileList& files, bool useResponseFile) {
  // Example: m = 0 or 2 gives y2, m = 1 gives y1, m = 9 gives y0; any other m leaves -1.
  int compression = -1;
  switch (options.m) {
    case 0:
    case 2:
      compression = 2;
      break;
    case 1:
      compression = 1;
      break;
    case 9:
      compression = 0;
      break;
    default:
      break;
  }
  // The strongest compression always overwrites.
  const int overwrite = compression == 2 ? 2 : options.c;
  TCmdOpt cmd;
  cmd.Add("-+");
  // Example: m = 0 writes c2 whatever options.c holds; m = 1 writes options.c as given.
  cmd.AddNumber("c", overwrite);
  cmd.AddNumber("y", compression);
  cmd.AddFlag("i", options.n > 0 || HasOwnerWindow());
  cmd.AddNumber("z", options.p);
  cmd.AddNumber("x", options.x);
  return Compose(commandWord, cmd, options, archiveName, folder, files, useResponseFile);
}

void TYZ1::BuildExtractCommand(HWND /*window*/, const std::string& archiveName,
                               const TArchiverOptions& options, const std::string& folder,
                               const TFileList& files, bool useResponseFile,
                               std::string& commandLine) {
  commandLine = Yz1Command("x", options, archiveName, folder, files, useResponseFile);
}

void TYZ1::BuildPackCommand(HWND /*window*/, const std::string& archiveName,
                            const TArchiverOptions& options, const std::string& folder,
                            const TFileList& files, bool useResponseFile,
                            std::string& commandLine) {
  commandLine = Yz1Command("c", options, archiveName, folder, files, useResponseFile);
}

std::int32_t TYZ1::MakeSfx(HWND /*window*/, const std::string& archiveName,
                           const TArchiverOptions& options, const std::string& outputFolder,
                           std::string& commandLine, TOutput /*output*/) {
  std::string stub;
  // gw > 0 asks for a Win32 stub, yzw32cui.sfx before yzdec.exe; otherwise the DOS stub
  // yzdos16.sfx is used.
  if (options.gw > 0) {
    stub = platform::SearchPath("yzw32cui.sfx");
    if (stub.empty()) stub = platform::SearchPath("yzdec.exe");
    if (stub.empty()) {
      throw EArchiver(
          "yz1 書庫からのWin32自己解凍書庫の作成には yzw32cui.sfx か yzdec.exe が必要です。");
    }
  } else {
    const std::string stubName = "yzdos16.sfx";
    stub = platform::SearchPath(stubName);
    if (stub.empty()) {
      throw EArchiver("yz1 書庫からのDOS自己解凍書庫の作成には " + stubName + " が必要です。");
    }
  }
  // The stub finds the archive by the length that ends the file.
  const std::int64_t length = framework::TFileStream(archiveName, framework::fmOpenRead).Size();
  // The trailer holds only 32 bits, so a larger archive is refused before anything is written.
  if (length > std::numeric_limits<std::uint32_t>::max()) {
    throw EArchiver("書庫 " + archiveName + " は大きすぎるため自己解凍書庫にできません。");
  }
  const auto size = static_cast<std::uint32_t>(length);
  // The most significant byte comes first: a size of 0x00012345 gives the bytes 00 01 23 45.
  const char trailer[4] = {static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                           static_cast<char>(size >> 8), static_cast<char>(size)};
  // The output is stub, archive and trailer in that order, named "<archive>.exe" and placed in the
  // output folder.
  WriteSelfExtractingFile(SelfExtractingFileName(archiveName, ".exe", outputFolder),
                          {stub, archiveName}, std::string_view(trailer, sizeof trailer));
  return SelfExtractingFileWritten(commandLine);
}

bool TYZ1::IsYz1Archive(const std::string& fileName) {
  return ClassLibraryOpens<TYZ1>(fileName, true);
}

}  // namespace archiver

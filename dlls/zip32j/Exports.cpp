// The entries ZIP32J.DLL exports: the Zip command, and the archive-reading entries that the
// ZIP back-end also looks for here (open, close, find, times, check, extract to memory), so that
// listing and checking work with ZIP32J.DLL alone.
#include "dlls/common/ArchiveEntries.h"
#include "dlls/zip32j/ZipCommand.h"

#define MUPAK_EXPORT extern "C" __attribute__((visibility("default")))

using namespace archiver::dllapi;  // NOLINT

MUPAK_EXPORT std::int32_t Zip(HWND window, const char* commandLine, char* output,
                              std::uint32_t outputSize) {
  return dlls::RunZipCommand(window, commandLine, output, outputSize);
}

MUPAK_EXPORT HARC UnZipOpenArchive(HWND window, const char* archive, std::uint32_t mode) {
  return dlls::OpenArchiveEntry(window, archive, mode);
}

MUPAK_EXPORT std::int32_t UnZipCloseArchive(HARC archive) { return dlls::CloseArchiveEntry(archive); }

MUPAK_EXPORT std::int32_t UnZipFindFirst(HARC archive, const char* wildName, TMemberInfo* info) {
  return dlls::FindFirstEntry(archive, wildName, info);
}

MUPAK_EXPORT std::int32_t UnZipFindNext(HARC archive, TMemberInfo* info) {
  return dlls::FindNextEntry(archive, info);
}

MUPAK_EXPORT BOOL UnZipGetWriteTimeEx(HARC archive, platform::TFileTime* time) {
  return dlls::GetWriteTimeEntry(archive, time);
}

MUPAK_EXPORT BOOL UnZipGetCreateTimeEx(HARC archive, platform::TFileTime* time) {
  return dlls::GetCreateTimeEntry(archive, time);
}

MUPAK_EXPORT BOOL UnZipGetAccessTimeEx(HARC archive, platform::TFileTime* time) {
  return dlls::GetAccessTimeEntry(archive, time);
}

MUPAK_EXPORT BOOL UnZipCheckArchive(const char* archive, std::int32_t mode) {
  return dlls::CheckArchiveEntry(archive, mode);
}

MUPAK_EXPORT std::int32_t UnZipExtractMem(HWND window, const char* commandLine,
                                          std::uint8_t* buffer, std::uint32_t size, void* time,
                                          std::uint16_t* attribute, std::uint32_t* written) {
  return dlls::ExtractMemEntry(window, commandLine, buffer, size, time, attribute, written);
}

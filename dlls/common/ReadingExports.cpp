// The archive-reading entries both ZIP libraries export (open, close, find, times, check,
// extract to memory): UNZIP32.DLL as their home, ZIP32J.DLL so that listing and checking work
// with it alone. Compiled into each library rather than the shared static library, so that the
// entries are exported from both.
#include "dlls/common/ArchiveEntries.h"
#include "dlls/common/Exports.h"

using namespace archiver::dllapi;  // NOLINT

MUPAK_EXPORT HARC UnZipOpenArchive(HWND window, const char* archive, std::uint32_t mode) {
  return dlls::OpenArchiveEntry(window, archive, mode);
}

MUPAK_EXPORT std::int32_t UnZipCloseArchive(HARC archive) {
  return dlls::CloseArchiveEntry(archive);
}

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

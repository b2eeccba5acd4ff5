// Exports the reading entries under a library's prefix: in one source file of the library,
//   MUPAK_READING_ENTRIES(Tar, kTarLibrary)      OpenArchive ... ExtractMem
//   MUPAK_SIZE_ENTRIES(Tar)                      GetOriginalSizeEx, GetCompressedSizeEx
//   MUPAK_OWNER_WINDOW_ENTRIES(Tar)              SetOwnerWindowEx, KillOwnerWindowEx
// or MUPAK_ALL_READING_ENTRIES(Tar, kTarLibrary) for all three.
#pragma once

#include "dlls/common/ArchiveEntries.h"
#include "dlls/common/Exports.h"

// Defines nine exported functions named by token pasting (Prefix Tar gives TarOpenArchive,
// TarFindFirst and so on). Each passes its arguments unchanged to the matching dlls entry and
// returns that entry's result. Only OpenArchive, CheckArchive and ExtractMem pass the library
// argument on; FindFirst, FindNext and the time getters get only the HARC that OpenArchive
// returned. The includes above supply the dlls entries and MUPAK_EXPORT, so the macro works in any
// file that includes this header. The expansion is a run of function definitions, so it belongs at
// namespace scope in exactly one source file of a library, or the same functions are defined
// twice.
#define MUPAK_READING_ENTRIES(Prefix, library)                                                     \
  MUPAK_EXPORT archiver::dllapi::HARC Prefix##OpenArchive(HWND window, const char* archive,        \
                                                          std::uint32_t mode) {                    \
    return dlls::OpenArchiveEntry(library, window, archive, mode);                                 \
  }                                                                                                \
  MUPAK_EXPORT std::int32_t Prefix##CloseArchive(archiver::dllapi::HARC archive) {                 \
    return dlls::CloseArchiveEntry(archive);                                                       \
  }                                                                                                \
  MUPAK_EXPORT std::int32_t Prefix##FindFirst(                                                     \
      archiver::dllapi::HARC archive, const char* wildName, archiver::dllapi::TMemberInfo* info) { \
    return dlls::FindFirstEntry(archive, wildName, info);                                          \
  }                                                                                                \
  MUPAK_EXPORT std::int32_t Prefix##FindNext(archiver::dllapi::HARC archive,                       \
                                             archiver::dllapi::TMemberInfo* info) {                \
    return dlls::FindNextEntry(archive, info);                                                     \
  }                                                                                                \
  MUPAK_EXPORT archiver::dllapi::BOOL Prefix##GetWriteTimeEx(archiver::dllapi::HARC archive,       \
                                                             platform::TFileTime* time) {          \
    return dlls::GetWriteTimeEntry(archive, time);                                                 \
  }                                                                                                \
  MUPAK_EXPORT archiver::dllapi::BOOL Prefix##GetCreateTimeEx(archiver::dllapi::HARC archive,      \
                                                              platform::TFileTime* time) {         \
    return dlls::GetCreateTimeEntry(archive, time);                                                \
  }                                                                                                \
  MUPAK_EXPORT archiver::dllapi::BOOL Prefix##GetAccessTimeEx(archiver::dllapi::HARC archive,      \
                                                              platform::TFileTime* time) {         \
    return dlls::GetAccessTimeEntry(archive, time);                                                \
  }                                                                                                \
  MUPAK_EXPORT archiver::dllapi::BOOL Prefix##CheckArchive(const char* archive,                    \
                                                           std::int32_t mode) {                    \
    return dlls::CheckArchiveEntry(library, archive, mode);                                        \
  }                                                                                                \
  MUPAK_EXPORT std::int32_t Prefix##ExtractMem(                                                    \
      HWND window, const char* commandLine, std::uint8_t* buffer, std::uint32_t size, void* time,  \
      std::uint16_t* attribute, std::uint32_t* written) {                                          \
    return dlls::ExtractMemEntry(library, window, commandLine, buffer, size, time, attribute,      \
                                 written);                                                         \
  }

// Adds the two size getters under the prefix. Each writes a 64-bit size through the caller's
// pointer and returns the entry's BOOL. They take no library argument because they act on an
// archive already opened through the prefix's OpenArchive.
#define MUPAK_SIZE_ENTRIES(Prefix)                                                                \
  MUPAK_EXPORT archiver::dllapi::BOOL Prefix##GetOriginalSizeEx(archiver::dllapi::HARC archive,   \
                                                                std::uint64_t* size) {            \
    return dlls::GetOriginalSizeEntry(archive, size);                                             \
  }                                                                                               \
  MUPAK_EXPORT archiver::dllapi::BOOL Prefix##GetCompressedSizeEx(archiver::dllapi::HARC archive, \
                                                                  std::uint64_t* size) {          \
    return dlls::GetCompressedSizeEntry(archive, size);                                           \
  }

// Adds the owner window pair. SetOwnerWindowEx passes the window together with the caller's
// callback; KillOwnerWindowEx passes only the window. The return value is the entry's BOOL.
#define MUPAK_OWNER_WINDOW_ENTRIES(Prefix)                                     \
  MUPAK_EXPORT archiver::dllapi::BOOL Prefix##SetOwnerWindowEx(                \
      HWND window, archiver::dllapi::TArchiverProc callback) {                 \
    return dlls::SetOwnerWindowEntry(window, callback);                        \
  }                                                                            \
  MUPAK_EXPORT archiver::dllapi::BOOL Prefix##KillOwnerWindowEx(HWND window) { \
    return dlls::KillOwnerWindowEntry(window);                                 \
  }

// Expands the three groups back to back. A source file using it must not also expand any single
// group, because the same exported names would then be defined twice.
#define MUPAK_ALL_READING_ENTRIES(Prefix, library) \
  MUPAK_READING_ENTRIES(Prefix, library)           \
  MUPAK_SIZE_ENTRIES(Prefix)                       \
  MUPAK_OWNER_WINDOW_ENTRIES(Prefix)

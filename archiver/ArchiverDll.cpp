/*
 * Wraps an archiver library's exported entries behind one virtual method each. TCustomArchiverDll
 * keeps the seventeen addresses in Entries and calls an entry only when its address is set;
 * otherwise it gives 0, or a null handle, without a call. FindFirst and FindNext then complete the
 * member record through the time and size getters. TArchiverDll overrides each operation to bind
 * its entry first, loading the library for some of them and looking up prefix plus suffix, then
 * defers to the base call. Unload clears every address before the module is freed, so the next
 * call resolves again against whatever library is loaded then.
 */
#include "archiver/ArchiverDll.h"

#include "archiver/Archiver.h"
#include "framework/Exceptions.h"

namespace archiver {

using dllapi::TMemberInfo;
using platform::TFileTime;

// ---- TCustomArchiverDll ----

void TCustomArchiverDll::Load() {
  // The base type has no library to open, so a derived type must override this before any binding
  // that loads first.
  throw framework::EAbstractError();
}

void TCustomArchiverDll::Unload() {
  // Resetting to a default-constructed TEntries nulls all seventeen addresses. Every later
  // operation then either skips its call and gives 0 or, in TArchiverDll, resolves the entry
  // again.
  Entries = TEntries{};
}

std::int32_t TCustomArchiverDll::Command(HWND window, const std::string& /*archiveName*/,
                                         const std::string& commandLine, char* output,
                                         std::uint32_t outputSize) {
  if (!Entries.Command) return 0;
  // An outputSize of 0 passes a null buffer to the library even when output points somewhere.
  return Entries.Command(window, commandLine.c_str(), outputSize == 0 ? nullptr : output,
                         outputSize);
}

std::int32_t TCustomArchiverDll::PackCommand(HWND window, const std::string& archiveName,
                                             const std::string& commandLine, char* output,
                                             std::uint32_t outputSize, TPackTarget /*target*/) {
  // The target is ignored here. Command is virtual, so in TArchiverDll this still binds the
  // command entry before calling it.
  return Command(window, archiveName, commandLine, output, outputSize);
}

std::int32_t TCustomArchiverDll::CheckArchive(const std::string& archiveName, std::int32_t mode) {
  return Entries.CheckArchive ? Entries.CheckArchive(archiveName.c_str(), mode) : 0;
}

std::int32_t TCustomArchiverDll::CloseArchive(HARC archive) {
  return Entries.CloseArchive ? Entries.CloseArchive(archive) : 0;
}

std::int32_t TCustomArchiverDll::ExtractMem(HWND window, const std::string& commandLine,
                                            std::uint8_t* buffer, std::uint32_t bufferSize,
                                            void* time, std::uint16_t* attribute,
                                            std::uint32_t* written) {
  if (!Entries.ExtractMem) return 0;
  return Entries.ExtractMem(window, commandLine.c_str(), buffer, bufferSize, time, attribute,
                            written);
}

std::int32_t TCustomArchiverDll::FindFirst(HARC archive, const std::string& wildName,
                                           TMemberInfo& info) {
  if (!Entries.FindFirst) return 0;
  // Only a result of 0 from the entry completes the record. Any other result, and a missing entry,
  // leaves the record as it was.
  const std::int32_t result = Entries.FindFirst(archive, wildName.c_str(), &info);
  if (result == 0) CompleteMemberInfo(archive, info);
  return result;
}

std::int32_t TCustomArchiverDll::FindNext(HARC archive, TMemberInfo& info) {
  if (!Entries.FindNext) return 0;
  const std::int32_t result = Entries.FindNext(archive, &info);
  if (result == 0) CompleteMemberInfo(archive, info);
  return result;
}

std::int32_t TCustomArchiverDll::KillOwnerWindowEx(HWND window) {
  return Entries.KillOwnerWindowEx ? Entries.KillOwnerWindowEx(window) : 0;
}

TCustomArchiverDll::HARC TCustomArchiverDll::OpenArchive(HWND window,
                                                         const std::string& archiveName,
                                                         std::uint32_t mode) {
  // A missing entry gives a null handle without a call.
  return Entries.OpenArchive ? Entries.OpenArchive(window, archiveName.c_str(), mode) : nullptr;
}

std::int32_t TCustomArchiverDll::SetOwnerWindowEx(HWND window, dllapi::TArchiverProc callback) {
  return Entries.SetOwnerWindowEx ? Entries.SetOwnerWindowEx(window, callback) : 0;
}

std::int32_t TCustomArchiverDll::GetWriteTimeEx(HARC archive, TFileTime& time) {
  return Entries.GetWriteTimeEx ? Entries.GetWriteTimeEx(archive, &time) : 0;
}

std::int32_t TCustomArchiverDll::GetCreateTimeEx(HARC archive, TFileTime& time) {
  return Entries.GetCreateTimeEx ? Entries.GetCreateTimeEx(archive, &time) : 0;
}

std::int32_t TCustomArchiverDll::GetAccessTimeEx(HARC archive, TFileTime& time) {
  return Entries.GetAccessTimeEx ? Entries.GetAccessTimeEx(archive, &time) : 0;
}

std::int32_t TCustomArchiverDll::GetOriginalSizeEx(HARC archive, std::uint64_t& size) {
  return Entries.GetOriginalSizeEx ? Entries.GetOriginalSizeEx(archive, &size) : 0;
}

std::int32_t TCustomArchiverDll::GetCompressedSizeEx(HARC archive, std::uint64_t& size) {
  return Entries.GetCompressedSizeEx ? Entries.GetCompressedSizeEx(archive, &size) : 0;
}

std::int32_t TCustomArchiverDll::GetArchiveType(const std::string& archiveName) {
  return Entries.GetArchiveType ? Entries.GetArchiveType(archiveName.c_str()) : 0;
}

std::int32_t TCustomArchiverDll::SetEnumMembersProc64(dllapi::TEnumMembersProc proc,
                                                      std::uint32_t number) {
  return Entries.SetEnumMembersProc64 ? Entries.SetEnumMembersProc64(proc, number) : 0;
}

std::int32_t TCustomArchiverDll::ClearEnumMembersProc64() {
  return Entries.ClearEnumMembersProc64 ? Entries.ClearEnumMembersProc64() : 0;
}

void TCustomArchiverDll::CompleteMemberInfo(HARC archive, TMemberInfo& info) {
  // The record is packed: its fields are read and written by value, never by reference.
  using TTimeGetter = std::int32_t (TCustomArchiverDll::*)(HARC, TFileTime&);
  // getter is a pointer to a virtual member, so the call dispatches to the derived override. In
  // TArchiverDll that binds the optional getter entry before it is used.
  const auto timeOf = [&](TTimeGetter getter) {
    TFileTime time = 0;
    // A getter result of 0, which is also what a missing entry gives, means fallback: the packed
    // DOS date and time are converted to a UTC file time, replacing whatever the getter left in
    // time. Any other result keeps the getter's value.
    if ((this->*getter)(archive, time) == 0) DosDateTimeToUtcFileTime(info.Date, info.Time, time);
    return time;
  };
  info.WriteTime = timeOf(&TCustomArchiverDll::GetWriteTimeEx);
  info.AccessTime = timeOf(&TCustomArchiverDll::GetAccessTimeEx);
  info.CreateTime = timeOf(&TCustomArchiverDll::GetCreateTimeEx);

  std::uint64_t size = 0;
  // Sizes follow the same rule: a nonzero getter result keeps the 64-bit value, and 0 widens the
  // 32-bit field. For example, a library without the entry and an OriginalSize of 5000 gives an
  // OriginalSize64 of 5000.
  info.OriginalSize64 = GetOriginalSizeEx(archive, size) != 0 ? size : info.OriginalSize;
  size = 0;
  info.CompressedSize64 = GetCompressedSizeEx(archive, size) != 0 ? size : info.CompressedSize;
}

void* TCustomArchiverDll::LookupEntry(HMODULE module, const std::string& entryName) {
  return platform::GetProcAddress(module, entryName);
}

void TCustomArchiverDll::ReportMissingEntry(HMODULE module, const std::string& entryName,
                                            bool required) {
  // An absent optional entry is not an error: ResolveEntry returns false and the field stays null.
  if (!required) return;
  // The exception names the module's file and the full looked-up entry name.
  throw EEntryNotFound(platform::GetModuleFileName(module), entryName);
}

// ---- TArchiverDll ----

TArchiverDll::TArchiverDll(std::string description, std::string dllName, std::string prefix)
    : description_(std::move(description)),
      dllName_(std::move(dllName)),
      prefix_(std::move(prefix)) {}

TArchiverDll::~TArchiverDll() {
  // Qualified so that destruction runs this class's Unload, which clears the addresses and frees
  // the library.
  TArchiverDll::Unload();
}

void TArchiverDll::Load() {
  // A true result from module_.Load means the library is available. Otherwise ENoArchiverDLL names
  // the description and the DLL file.
  if (module_.Load(dllName_)) return;
  throw ENoArchiverDLL(description_, dllName_);
}

void TArchiverDll::Unload() {
  // Addresses are cleared before the module is freed, so no stored address is left pointing into a
  // freed library.
  TCustomArchiverDll::Unload();
  module_.Reset();
}

std::int32_t TArchiverDll::Command(HWND window, const std::string& archiveName,
                                   const std::string& commandLine, char* output,
                                   std::uint32_t outputSize) {
  // An empty suffix binds the command entry under the bare prefix. With prefix "Cab" the name is
  // "Cab", while CheckArchive looks up "CabCheckArchive".
  Bind(Entries.Command, "", TLoadFirst::Yes, TNeed::Required);
  return TCustomArchiverDll::Command(window, archiveName, commandLine, output, outputSize);
}

std::int32_t TArchiverDll::CheckArchive(const std::string& archiveName, std::int32_t mode) {
  Bind(Entries.CheckArchive, "CheckArchive", TLoadFirst::Yes, TNeed::Required);
  return TCustomArchiverDll::CheckArchive(archiveName, mode);
}

std::int32_t TArchiverDll::CloseArchive(HARC archive) {
  Bind(Entries.CloseArchive, "CloseArchive", TLoadFirst::Yes, TNeed::Required);
  return TCustomArchiverDll::CloseArchive(archive);
}

std::int32_t TArchiverDll::ExtractMem(HWND window, const std::string& commandLine,
                                      std::uint8_t* buffer, std::uint32_t bufferSize, void* time,
                                      std::uint16_t* attribute, std::uint32_t* written) {
  // TLoadFirst::No does not load the library. If no earlier call loaded it, the lookup finds
  // nothing and this required entry raises EEntryNotFound.
  Bind(Entries.ExtractMem, "ExtractMem", TLoadFirst::No, TNeed::Required);
  return TCustomArchiverDll::ExtractMem(window, commandLine, buffer, bufferSize, time, attribute,
                                        written);
}

std::int32_t TArchiverDll::FindFirst(HARC archive, const std::string& wildName, TMemberInfo& info) {
  Bind(Entries.FindFirst, "FindFirst", TLoadFirst::Yes, TNeed::Required);
  return TCustomArchiverDll::FindFirst(archive, wildName, info);
}

std::int32_t TArchiverDll::FindNext(HARC archive, TMemberInfo& info) {
  // FindNext does not load either; it relies on an earlier loading call such as OpenArchive or
  // FindFirst.
  Bind(Entries.FindNext, "FindNext", TLoadFirst::No, TNeed::Required);
  return TCustomArchiverDll::FindNext(archive, info);
}

std::int32_t TArchiverDll::KillOwnerWindowEx(HWND window) {
  // Optional entries never raise. When one is absent the field stays null, the call gives 0, and
  // the next call looks the name up again.
  Bind(Entries.KillOwnerWindowEx, "KillOwnerWindowEx", TLoadFirst::No, TNeed::Optional);
  return TCustomArchiverDll::KillOwnerWindowEx(window);
}

TArchiverDll::HARC TArchiverDll::OpenArchive(HWND window, const std::string& archiveName,
                                             std::uint32_t mode) {
  Bind(Entries.OpenArchive, "OpenArchive", TLoadFirst::Yes, TNeed::Required);
  return TCustomArchiverDll::OpenArchive(window, archiveName, mode);
}

std::int32_t TArchiverDll::SetOwnerWindowEx(HWND window, dllapi::TArchiverProc callback) {
  Bind(Entries.SetOwnerWindowEx, "SetOwnerWindowEx", TLoadFirst::No, TNeed::Optional);
  return TCustomArchiverDll::SetOwnerWindowEx(window, callback);
}

std::int32_t TArchiverDll::GetWriteTimeEx(HARC archive, TFileTime& time) {
  // A result of 0 here makes CompleteMemberInfo fall back to the packed DOS date and time.
  Bind(Entries.GetWriteTimeEx, "GetWriteTimeEx", TLoadFirst::No, TNeed::Optional);
  return TCustomArchiverDll::GetWriteTimeEx(archive, time);
}

std::int32_t TArchiverDll::GetCreateTimeEx(HARC archive, TFileTime& time) {
  Bind(Entries.GetCreateTimeEx, "GetCreateTimeEx", TLoadFirst::No, TNeed::Optional);
  return TCustomArchiverDll::GetCreateTimeEx(archive, time);
}

std::int32_t TArchiverDll::GetAccessTimeEx(HARC archive, TFileTime& time) {
  Bind(Entries.GetAccessTimeEx, "GetAccessTimeEx", TLoadFirst::No, TNeed::Optional);
  return TCustomArchiverDll::GetAccessTimeEx(archive, time);
}

std::int32_t TArchiverDll::GetOriginalSizeEx(HARC archive, std::uint64_t& size) {
  Bind(Entries.GetOriginalSizeEx, "GetOriginalSizeEx", TLoadFirst::No, TNeed::Optional);
  return TCustomArchiverDll::GetOriginalSizeEx(archive, size);
}

std::int32_t TArchiverDll::GetCompressedSizeEx(HARC archive, std::uint64_t& size) {
  Bind(Entries.GetCompressedSizeEx, "GetCompressedSizeEx", TLoadFirst::No, TNeed::Optional);
  return TCustomArchiverDll::GetCompressedSizeEx(archive, size);
}

std::int32_t TArchiverDll::GetArchiveType(const std::string& archiveName) {
  // This entry loads first and is required, so a library lacking it raises instead of giving 0.
  Bind(Entries.GetArchiveType, "GetArchiveType", TLoadFirst::Yes, TNeed::Required);
  return TCustomArchiverDll::GetArchiveType(archiveName);
}

std::int32_t TArchiverDll::SetEnumMembersProc64(dllapi::TEnumMembersProc proc,
                                                std::uint32_t number) {
  // This entry loads first but is optional: a loaded library without it gives 0 without raising.
  Bind(Entries.SetEnumMembersProc64, "SetEnumMembersProc64", TLoadFirst::Yes, TNeed::Optional);
  return TCustomArchiverDll::SetEnumMembersProc64(proc, number);
}

std::int32_t TArchiverDll::ClearEnumMembersProc64() {
  Bind(Entries.ClearEnumMembersProc64, "ClearEnumMembersProc64", TLoadFirst::Yes, TNeed::Optional);
  return TCustomArchiverDll::ClearEnumMembersProc64();
}

}  // namespace archiver

// Library bindings: one object stands for one loaded archiver library (or, for ZIP, a group of
// them). It finds the library's entries by name when first used, keeps their addresses and
// offers one operation per entry, so the back-ends never touch module handles.
// TCustomArchiverDll holds the addresses and the calling logic; TArchiverDll loads one
// library whose entries are named prefix + suffix, the command entry by the prefix alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archiver/backends/ArchiverDllApi.h"
#include "platform/FileTime.h"
#include "platform/Library.h"
#include "platform/WindowMessages.h"

namespace archiver {

// Whether the pack-style command writes a new archive in place of an existing one (Pack,
// MakeSfx) or changes the existing archive (Delete, Freshen).
enum class TPackTarget { ptUpdateArchive, ptNewArchive };

using platform::DosDateTimeToUtcFileTime;

class TCustomArchiverDll {
 public:
  using HARC = dllapi::HARC;

  TCustomArchiverDll() = default;
  virtual ~TCustomArchiverDll() = default;
  TCustomArchiverDll(const TCustomArchiverDll&) = delete;
  TCustomArchiverDll& operator=(const TCustomArchiverDll&) = delete;

  // Operations in slot order. Each calls its entry with the arguments in the order given;
  // an entry whose address is not known gives 0 without a call.
  virtual void Load();    // abstract here
  virtual void Unload();  // forgets every entry address
  // The archive name is for bindings that need it; the library receives window, command
  // line, output (null when outputSize is 0) and size.
  virtual std::int32_t Command(HWND window, const std::string& archiveName,
                               const std::string& commandLine, char* output,
                               std::uint32_t outputSize);
  virtual std::int32_t PackCommand(HWND window, const std::string& archiveName,
                                   const std::string& commandLine, char* output,
                                   std::uint32_t outputSize, TPackTarget target);
  virtual std::int32_t CheckArchive(const std::string& archiveName, std::int32_t mode);
  virtual std::int32_t CloseArchive(HARC archive);
  virtual std::int32_t ExtractMem(HWND window, const std::string& commandLine, std::uint8_t* buffer,
                                  std::uint32_t bufferSize, void* time, std::uint16_t* attribute,
                                  std::uint32_t* written);
  // On result 0 the record's 64-bit tail is completed (CompleteMemberInfo).
  virtual std::int32_t FindFirst(HARC archive, const std::string& wildName,
                                 dllapi::TMemberInfo& info);
  virtual std::int32_t FindNext(HARC archive, dllapi::TMemberInfo& info);
  virtual std::int32_t KillOwnerWindowEx(HWND window);
  virtual HARC OpenArchive(HWND window, const std::string& archiveName, std::uint32_t mode);
  virtual std::int32_t SetOwnerWindowEx(HWND window, dllapi::TArchiverProc callback);
  virtual std::int32_t GetWriteTimeEx(HARC archive, platform::TFileTime& time);
  virtual std::int32_t GetCreateTimeEx(HARC archive, platform::TFileTime& time);
  virtual std::int32_t GetAccessTimeEx(HARC archive, platform::TFileTime& time);
  virtual std::int32_t GetOriginalSizeEx(HARC archive, std::uint64_t& size);
  virtual std::int32_t GetCompressedSizeEx(HARC archive, std::uint64_t& size);
  virtual std::int32_t GetArchiveType(const std::string& archiveName);
  virtual std::int32_t SetEnumMembersProc64(dllapi::TEnumMembersProc proc, std::uint32_t number);
  virtual std::int32_t ClearEnumMembersProc64();

  // Fills the times and 64-bit sizes after the library's part of the record: from the getter
  // entries, else from the packed date and time and the 32-bit sizes.
  void CompleteMemberInfo(HARC archive, dllapi::TMemberInfo& info);

 protected:
  // The seventeen entry addresses, in their fixed order; null until resolved.
  struct TEntries {
    dllapi::TCommandEntry Command = nullptr;
    dllapi::TOpenArchiveEntry OpenArchive = nullptr;
    dllapi::TCloseArchiveEntry CloseArchive = nullptr;
    dllapi::TFindFirstEntry FindFirst = nullptr;
    dllapi::TFindNextEntry FindNext = nullptr;
    dllapi::TExtractMemEntry ExtractMem = nullptr;
    dllapi::TCheckArchiveEntry CheckArchive = nullptr;
    dllapi::TSetOwnerWindowExEntry SetOwnerWindowEx = nullptr;
    dllapi::TKillOwnerWindowExEntry KillOwnerWindowEx = nullptr;
    dllapi::TGetTimeExEntry GetWriteTimeEx = nullptr;
    dllapi::TGetTimeExEntry GetCreateTimeEx = nullptr;
    dllapi::TGetTimeExEntry GetAccessTimeEx = nullptr;
    dllapi::TGetSizeExEntry GetOriginalSizeEx = nullptr;
    dllapi::TGetSizeExEntry GetCompressedSizeEx = nullptr;
    dllapi::TGetArchiveTypeEntry GetArchiveType = nullptr;
    dllapi::TSetEnumMembersProc64Entry SetEnumMembersProc64 = nullptr;
    dllapi::TClearEnumMembersProc64Entry ClearEnumMembersProc64 = nullptr;
  };
  TEntries Entries;

  // The entry's address in the module, or null (also for a null module).
  static void* LookupEntry(HMODULE module, const std::string& entryName);

  // Keeps an address once found. A missing entry leaves the field null, so the next call
  // looks again; a missing required entry raises EEntryNotFound naming the module's file.
  template <class TEntry>
  static bool ResolveEntry(TEntry& entry, HMODULE module, const std::string& entryName,
                           bool required) {
    if (entry) return true;
    entry = reinterpret_cast<TEntry>(LookupEntry(module, entryName));
    if (entry) return true;
    ReportMissingEntry(module, entryName, required);
    return false;
  }

 private:
  static void ReportMissingEntry(HMODULE module, const std::string& entryName, bool required);
};

class TArchiverDll : public TCustomArchiverDll {
 public:
  // Nothing is loaded until Load.
  TArchiverDll(std::string description, std::string dllName, std::string prefix);
  ~TArchiverDll() override;

  HMODULE Module() const { return module_.Handle(); }
  const std::string& Description() const { return description_; }  // "CAB 形式書庫"
  const std::string& DllName() const { return dllName_; }          // "CAB32.DLL"
  const std::string& Prefix() const { return prefix_; }            // "Cab"

  // Loads the library unless loaded; raises ENoArchiverDLL when it cannot be.
  void Load() override;
  // Forgets every entry address, then frees the library.
  void Unload() override;
  std::int32_t Command(HWND window, const std::string& archiveName, const std::string& commandLine,
                       char* output, std::uint32_t outputSize) override;
  std::int32_t CheckArchive(const std::string& archiveName, std::int32_t mode) override;
  std::int32_t CloseArchive(HARC archive) override;
  std::int32_t ExtractMem(HWND window, const std::string& commandLine, std::uint8_t* buffer,
                          std::uint32_t bufferSize, void* time, std::uint16_t* attribute,
                          std::uint32_t* written) override;
  std::int32_t FindFirst(HARC archive, const std::string& wildName,
                         dllapi::TMemberInfo& info) override;
  std::int32_t FindNext(HARC archive, dllapi::TMemberInfo& info) override;
  std::int32_t KillOwnerWindowEx(HWND window) override;
  HARC OpenArchive(HWND window, const std::string& archiveName, std::uint32_t mode) override;
  std::int32_t SetOwnerWindowEx(HWND window, dllapi::TArchiverProc callback) override;
  std::int32_t GetWriteTimeEx(HARC archive, platform::TFileTime& time) override;
  std::int32_t GetCreateTimeEx(HARC archive, platform::TFileTime& time) override;
  std::int32_t GetAccessTimeEx(HARC archive, platform::TFileTime& time) override;
  std::int32_t GetOriginalSizeEx(HARC archive, std::uint64_t& size) override;
  std::int32_t GetCompressedSizeEx(HARC archive, std::uint64_t& size) override;
  std::int32_t GetArchiveType(const std::string& archiveName) override;
  std::int32_t SetEnumMembersProc64(dllapi::TEnumMembersProc proc, std::uint32_t number) override;
  std::int32_t ClearEnumMembersProc64() override;

 protected:
  enum class TLoadFirst { No, Yes };
  enum class TNeed { Optional, Required };
  // Loads first when asked, then resolves prefix + suffix into the entry field.
  template <class TEntry>
  void Bind(TEntry& entry, std::string_view suffix, TLoadFirst loadFirst, TNeed need) {
    if (loadFirst == TLoadFirst::Yes) Load();
    ResolveEntry(entry, Module(), prefix_ + std::string(suffix), need == TNeed::Required);
  }

 private:
  platform::TLibrary module_;
  std::string description_;
  std::string dllName_;
  std::string prefix_;
};

}  // namespace archiver

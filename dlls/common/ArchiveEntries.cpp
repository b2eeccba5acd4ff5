/*
 * Backs the DLL's reading entries with a table of open archives. OpenArchiveEntry opens a member
 * source through the library's Open and files it under its own address. FindFirstEntry sets a
 * pattern and rewinds, and FindNextEntry continues from the stored position. The time and size
 * getters read the member that the last find selected, so they answer 0 until a find succeeds.
 * ExtractMem and CheckArchive open the archive afresh on each call, while SelectMembers serves the
 * command paths.
 */
#include "dlls/common/ArchiveEntries.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "dlls/common/CommandLine.h"
#include "dlls/common/NameMatch.h"
#include "dlls/common/Progress.h"

namespace dlls {
namespace {

// One open archive and the position of its member search.
struct TOpenArchive {
  const TReadingLibrary* Library = nullptr;
  std::unique_ptr<TMemberSource> Source;
  std::string Pattern;
  std::size_t Next = 0;              // the member after the last one found
  // Points into Source's member vector, so it stays valid only while Source lives.
  const TMember* Current = nullptr;  // the member last found
};

// Handles are the addresses of live objects; a handle not in the table is refused.
class THandleTable {
 public:
  HARC Add(std::unique_ptr<TOpenArchive> archive) {
    std::lock_guard lock(mutex_);
    // The map owns the object; its address is the handle until Remove destroys it.
    HARC handle = archive.get();
    table_.emplace(handle, std::move(archive));
    return handle;
  }
  TOpenArchive* Find(HARC handle) {
    std::lock_guard lock(mutex_);
    const auto it = table_.find(handle);
    return it == table_.end() ? nullptr : it->second.get();
  }
  bool Remove(HARC handle) {
    std::lock_guard lock(mutex_);
    return table_.erase(handle) != 0;
  }

 private:
  std::mutex mutex_;
  std::map<HARC, std::unique_ptr<TOpenArchive>> table_;
};

THandleTable& Handles() {
  static THandleTable table;
  return table;
}

std::uint32_t Clamp32(std::uint64_t value) {
  // Sizes above 32 bits report as UINT32_MAX: for example, 5 GiB gives 4294967295.
  return value > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(value);
}

std::string Literal(const TReadingLibrary& library, std::string_view token) {
  // Without a library hook, the token is used as written.
  return library.LiteralName != nullptr ? library.LiteralName(token) : std::string(token);
}

void FillMemberInfo(const TMember& member, TMemberInfo& info) {
  // Reset first, so fields not set below keep their defaults instead of an earlier member's
  // values.
  info = TMemberInfo{};
  info.OriginalSize = Clamp32(member.Size);
  info.CompressedSize = Clamp32(member.CompressedSize);
  info.Crc = member.Crc.value_or(0);
  info.Flag = member.Encrypted ? 1 : 0;
  info.OsType = member.OsType;
  info.Ratio = member.Ratio();
  info.Date = member.DosDate;
  info.Time = member.DosTime;
  CopyField(info.FileName, sizeof(info.FileName), member.Name);
  CopyField(info.AttributeText, sizeof(info.AttributeText), AttributeText(member.DosAttributes));
  CopyField(info.MethodText, sizeof(info.MethodText), member.Method);
}

bool MemberMatches(const TReadingLibrary& library, const std::string& pattern,
                   const std::string& name) {
  // "*" and "*.*" take every member, including names without a dot.
  if (pattern.empty() || pattern == "*" || pattern == "*.*") return true;
  return NameSelects(library, pattern, name);
}

std::int32_t FindFrom(TOpenArchive& archive, TMemberInfo* info) {
  const std::vector<TMember>& members = archive.Source->Members();
  while (archive.Next < members.size()) {
    // Next moves past the member before matching, so FindNext resumes after the last find and no
    // member is looked at twice.
    const TMember& member = members[archive.Next++];
    if (!MemberMatches(*archive.Library, archive.Pattern, member.Name)) continue;
    archive.Current = &member;
    if (info != nullptr) FillMemberInfo(member, *info);
    return kResultOk;
  }
  // When the list runs out, Current is cleared and the getters answer 0 until the next successful
  // find.
  archive.Current = nullptr;
  return kNoMoreMembers;
}

using TTimeField = std::optional<platform::TFileTime> TMemberTimes::*;

BOOL GetTime(HARC handle, platform::TFileTime* time, TTimeField field) {
  return Guarded(BOOL{0}, [&]() -> BOOL {
    TOpenArchive* archive = Handles().Find(handle);
    if (archive == nullptr || archive->Current == nullptr || time == nullptr) return 0;
    const TMemberTimes times = archive->Source->Times(*archive->Current);
    // field chooses which of the member's times is read; a time the source lacks answers 0.
    const std::optional<platform::TFileTime>& value = times.*field;
    if (!value) return 0;
    *time = *value;
    return 1;
  });
}

using TSizeField = std::uint64_t TMember::*;

BOOL GetSize(HARC handle, std::uint64_t* size, TSizeField field) {
  return Guarded(BOOL{0}, [&]() -> BOOL {
    TOpenArchive* archive = Handles().Find(handle);
    if (archive == nullptr || archive->Current == nullptr || size == nullptr) return 0;
    *size = (*archive->Current).*field;
    return 1;
  });
}

// The member ExtractMem is asked for: literally named, else the first file member matching.
const TMember* FindMemberForMemory(const TReadingLibrary& library, const TMemberSource& source,
                                   const std::string& token) {
  const std::string literal = Literal(library, token);
  // Exact names are tried across all members first, so a literal match wins over an earlier member
  // that the same text matches as a wildcard.
  for (const TMember& member : source.Members()) {
    if (member.Name == literal && !member.IsDirectory()) return &member;
  }
  for (const TMember& member : source.Members()) {
    if (!member.IsDirectory() && WildcardMatch(token, member.Name)) return &member;
  }
  return nullptr;
}

bool ReadMemoryCommand(const TReadingLibrary& library, std::string_view line,
                       TCommandLine& command) {
  if (library.ReadMemoryCommand != nullptr) return library.ReadMemoryCommand(line, command);
  std::string error;
  // Otherwise the common parser is used, with no base folder.
  return ParseCommandLine(line, TBaseFolder::None, command, error);
}

std::int32_t ExtractToMemory(const TReadingLibrary& library, HWND window, const char* commandLine,
                             std::uint8_t* buffer, std::uint32_t size, std::uint16_t* attribute,
                             std::uint32_t* written) {
  if (written != nullptr) *written = 0;
  if (commandLine == nullptr || (buffer == nullptr && size != 0)) return kErrorCommandLine;
  TCommandLine command;
  if (!ReadMemoryCommand(library, commandLine, command)) return kErrorCommandLine;
  // ExtractMem takes exactly one member name.
  if (command.Names.size() != 1) return kErrorCommandLine;
  std::int32_t result = kResultOk;
  const std::unique_ptr<TMemberSource> source = library.Open(command.Archive, result);
  if (!source) return result;
  const TMember* member = FindMemberForMemory(library, *source, command.Names.front());
  if (member == nullptr) return kErrorNoFiles;
  // Progress goes to the window set by SetOwnerWindow, else to the caller's window. A stop at the
  // start cancels before any data is read.
  const TProgress progress(OwnerWindow() != nullptr ? OwnerWindow() : window);
  if (progress.Send(kProgressBegin, MakeExtractingInfo(member->Name, "", member->Size))) {
    return kErrorUserCancel;
  }
  std::uint32_t filled = 0;
  bool tooSmall = false;
  result = source->Read(*member, [&](const std::uint8_t* data, std::size_t length) {
    // Copies what fits into the remaining room. When a chunk does not fit, tooSmall is set and the
    // callback answers false. For example, with size 10 and two chunks of 6, it copies 6, then 4,
    // and reports the buffer too small with written 10.
    const std::size_t room = size - filled;
    const std::size_t take = length < room ? length : room;
    if (take > 0) std::memcpy(buffer + filled, data, take);
    filled += static_cast<std::uint32_t>(take);
    if (take < length) {
      tooSmall = true;
      return false;
    }
    return true;
  });
  // tooSmall overrides the read's own result.
  if (tooSmall) result = kErrorBufferTooSmall;
  // written gives the bytes copied, even when the buffer was too small.
  if (written != nullptr) *written = filled;
  if (attribute != nullptr) *attribute = member->DosAttributes;
  progress.End();
  return result;
}

}  // namespace

bool NameSelects(const TReadingLibrary& library, const std::string& name,
                 const std::string& memberName) {
  return Literal(library, name) == memberName || WildcardMatch(name, memberName);
}

std::int32_t SelectMembers(const TReadingLibrary& library, const std::vector<TMember>& members,
                           const std::vector<std::string>& names, std::string_view tool,
                           std::vector<const TMember*>& selected, TReport& report) {
  // With no names, every member starts chosen; otherwise none does.
  std::vector<bool> chosen(members.size(), names.empty());
  std::int32_t result = kResultOk;
  for (const std::string& name : names) {
    const std::string literal = Literal(library, name);
    bool any = false;
    for (std::size_t i = 0; i < members.size(); ++i) {
      // Every member with the literal name is chosen. The wildcard pass runs only when no member
      // has that name.
      if (members[i].Name == literal) chosen[i] = any = true;
    }
    if (!any) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (WildcardMatch(name, members[i].Name)) chosen[i] = any = true;
      }
    }
    // An unmatched name is reported and makes the result kErrorNoFiles, but the members chosen by
    // other names are still selected.
    if (!any) {
      report.Error(std::string(tool) + ": no member matches " + name);
      result = kErrorNoFiles;
    }
  }
  // The selection keeps the archive's order and holds each member once, however many names chose
  // it.
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (chosen[i]) selected.push_back(&members[i]);
  }
  return result;
}

HARC OpenArchiveEntry(const TReadingLibrary& library, HWND /*window*/, const char* archive,
                      std::uint32_t /*mode*/) {
  return Guarded(HARC{nullptr}, [&]() -> HARC {
    if (archive == nullptr) return nullptr;
    std::int32_t result = kResultOk;
    auto open = std::make_unique<TOpenArchive>();
    open->Library = &library;
    open->Source = library.Open(archive, result);
    // A failed open gives a null handle, and its result code is dropped.
    if (!open->Source) return nullptr;
    return Handles().Add(std::move(open));
  });
}

std::int32_t CloseArchiveEntry(HARC archive) {
  return Guarded(std::int32_t{kErrorInternal}, [&]() -> std::int32_t {
    // An unknown or already closed handle answers kErrorInternal. Removing an entry destroys its
    // source and the members that Current pointed into.
    return Handles().Remove(archive) ? kResultOk : kErrorInternal;
  });
}

std::int32_t FindFirstEntry(HARC handle, const char* wildName, TMemberInfo* info) {
  return Guarded(std::int32_t{kErrorInternal}, [&]() -> std::int32_t {
    TOpenArchive* archive = Handles().Find(handle);
    if (archive == nullptr) return kErrorInternal;
    archive->Pattern = wildName == nullptr ? std::string() : std::string(wildName);
    archive->Next = 0;
    return FindFrom(*archive, info);
  });
}

std::int32_t FindNextEntry(HARC handle, TMemberInfo* info) {
  return Guarded(std::int32_t{kErrorInternal}, [&]() -> std::int32_t {
    TOpenArchive* archive = Handles().Find(handle);
    if (archive == nullptr) return kErrorInternal;
    return FindFrom(*archive, info);
  });
}

BOOL GetWriteTimeEntry(HARC archive, platform::TFileTime* time) {
  return GetTime(archive, time, &TMemberTimes::Write);
}

BOOL GetCreateTimeEntry(HARC archive, platform::TFileTime* time) {
  return GetTime(archive, time, &TMemberTimes::Create);
}

BOOL GetAccessTimeEntry(HARC archive, platform::TFileTime* time) {
  return GetTime(archive, time, &TMemberTimes::Access);
}

BOOL GetOriginalSizeEntry(HARC archive, std::uint64_t* size) {
  return GetSize(archive, size, &TMember::Size);
}

BOOL GetCompressedSizeEntry(HARC archive, std::uint64_t* size) {
  return GetSize(archive, size, &TMember::CompressedSize);
}

BOOL CheckArchiveEntry(const TReadingLibrary& library, const char* archive, std::int32_t mode) {
  return Guarded(BOOL{0}, [&]() -> BOOL {
    if (archive == nullptr) return 0;
    std::int32_t result = kResultOk;
    const std::unique_ptr<TMemberSource> source = library.Open(archive, result);
    if (!source) return 0;
    const bool fullCrc = (mode & kCheckFullCrc) != 0;
    // With neither check bit set, a successful open is enough.
    if (!fullCrc && (mode & kCheckAll) == 0) return 1;
    for (const TMember& member : source->Members()) {
      if (source->CheckHeader(member) != kResultOk) return 0;
      if (!fullCrc || member.Encrypted) continue;  // without the password only the headers
      // Each member's data is read in full and dropped; any result other than kResultOk fails the
      // check.
      if (source->Read(member, [](const std::uint8_t*, std::size_t) { return true; }) !=
          kResultOk) {
        return 0;
      }
    }
    return 1;
  });
}

std::int32_t ExtractMemEntry(const TReadingLibrary& library, HWND window, const char* commandLine,
                             std::uint8_t* buffer, std::uint32_t size, void* /*time*/,
                             std::uint16_t* attribute, std::uint32_t* written) {
  // No exception leaves this entry; each one becomes a result code.
  try {
    return ExtractToMemory(library, window, commandLine, buffer, size, attribute, written);
  } catch (const std::bad_alloc&) {
    return kErrorOutOfMemory;
  } catch (...) {
    return kErrorInternal;
  }
}

BOOL SetOwnerWindowEntry(HWND window, TArchiverProc /*callback*/) {
  // The callback is ignored; only the window is stored.
  SetOwnerWindow(window);
  return 1;
}

BOOL KillOwnerWindowEntry(HWND window) {
  // Only the window currently set can be removed. Any other window leaves the owner unchanged and
  // answers 0.
  if (OwnerWindow() != window) return 0;
  SetOwnerWindow(nullptr);
  return 1;
}

}  // namespace dlls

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
#include "dlls/common/ZipReader.h"

namespace dlls {
namespace {

// One open archive and the position of its member search.
struct TOpenArchive {
  std::unique_ptr<TZipReader> Reader;
  std::string Pattern;
  std::size_t Next = 0;                   // the member after the last one found
  const TMemberEntry* Current = nullptr;  // the member last found
};

// Handles are the addresses of live objects; a handle not in the table is refused.
class THandleTable {
 public:
  HARC Add(std::unique_ptr<TOpenArchive> archive) {
    std::lock_guard lock(mutex_);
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
  return value > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(value);
}

void FillMemberInfo(const TMemberEntry& member, TMemberInfo& info) {
  info = TMemberInfo{};
  info.OriginalSize = Clamp32(member.Size);
  info.CompressedSize = Clamp32(member.CompressedSize);
  info.Crc = member.Crc;
  info.Flag = member.Encrypted ? 1 : 0;
  info.OsType = member.Host;
  info.Ratio = member.Ratio();
  info.Date = member.DosDate;
  info.Time = member.DosTime;
  CopyField(info.FileName, sizeof(info.FileName), member.Name);
  CopyField(info.AttributeText, sizeof(info.AttributeText), AttributeText(member.DosAttributes()));
  CopyField(info.MethodText, sizeof(info.MethodText), MethodText(member.Method));
}

bool MemberMatches(const std::string& pattern, const std::string& name) {
  if (pattern.empty() || pattern == "*" || pattern == "*.*") return true;
  return UnescapeZipName(pattern) == name || WildcardMatch(pattern, name);
}

std::int32_t FindFrom(TOpenArchive& archive, TMemberInfo* info) {
  const std::vector<TMemberEntry>& members = archive.Reader->Members();
  while (archive.Next < members.size()) {
    const TMemberEntry& member = members[archive.Next++];
    if (!MemberMatches(archive.Pattern, member.Name)) continue;
    archive.Current = &member;
    if (info != nullptr) FillMemberInfo(member, *info);
    return kResultOk;
  }
  archive.Current = nullptr;
  return kNoMoreMembers;
}

using TTimeField = std::optional<platform::TFileTime> TExtraTimes::*;

BOOL GetTime(HARC handle, platform::TFileTime* time, TTimeField field) {
  return Guarded(BOOL{0}, [&]() -> BOOL {
    TOpenArchive* archive = Handles().Find(handle);
    if (archive == nullptr || archive->Current == nullptr || time == nullptr) return 0;
    const TExtraTimes times = archive->Reader->Times(*archive->Current);
    const std::optional<platform::TFileTime>& value = times.*field;
    if (!value) return 0;
    *time = *value;
    return 1;
  });
}

// The member ExtractMem is asked for: literally named, else the first file member matching.
const TMemberEntry* FindMemberForMemory(const TZipReader& reader, const std::string& token) {
  const std::string literal = UnescapeZipName(token);
  for (const TMemberEntry& member : reader.Members()) {
    if (member.Name == literal && !member.IsDirectory()) return &member;
  }
  for (const TMemberEntry& member : reader.Members()) {
    if (!member.IsDirectory() && WildcardMatch(token, member.Name)) return &member;
  }
  return nullptr;
}

std::int32_t ExtractToMemory(HWND window, const char* commandLine, std::uint8_t* buffer,
                             std::uint32_t size, std::uint16_t* attribute, std::uint32_t* written) {
  if (written != nullptr) *written = 0;
  if (commandLine == nullptr || (buffer == nullptr && size != 0)) return kErrorCommandLine;
  TCommandLine command;
  std::string error;
  if (!ParseCommandLine(commandLine, TBaseFolder::None, command, error)) return kErrorCommandLine;
  TSwitchSet switches;
  if (!ParseSwitches(command.Switches, "xojqn", {"--i"}, switches, error)) return kErrorCommandLine;
  if (command.Names.size() != 1) return kErrorCommandLine;
  std::int32_t result = kResultOk;
  const std::unique_ptr<TZipReader> reader = TZipReader::Open(command.Archive, result);
  if (!reader) return result;
  const TMemberEntry* member = FindMemberForMemory(*reader, command.Names.front());
  if (member == nullptr) return kErrorNoFiles;
  const TProgress progress(OwnerWindow() != nullptr ? OwnerWindow() : window);
  if (progress.Send(kProgressBegin, MakeExtractingInfo(member->Name, "", member->Size))) {
    return kErrorUserCancel;
  }
  std::uint32_t filled = 0;
  bool tooSmall = false;
  result = reader->Read(*member, [&](const std::uint8_t* data, std::size_t length) {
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
  if (tooSmall) result = kErrorBufferTooSmall;
  if (written != nullptr) *written = filled;
  if (attribute != nullptr) *attribute = member->DosAttributes();
  progress.End();
  return result;
}

}  // namespace

HARC OpenArchiveEntry(HWND /*window*/, const char* archive, std::uint32_t /*mode*/) {
  return Guarded(HARC{nullptr}, [&]() -> HARC {
    if (archive == nullptr) return nullptr;
    std::int32_t result = kResultOk;
    auto open = std::make_unique<TOpenArchive>();
    open->Reader = TZipReader::Open(archive, result);
    if (!open->Reader) return nullptr;
    return Handles().Add(std::move(open));
  });
}

std::int32_t CloseArchiveEntry(HARC archive) {
  return Guarded(std::int32_t{kErrorInternal}, [&]() -> std::int32_t {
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
  return GetTime(archive, time, &TExtraTimes::Write);
}

BOOL GetCreateTimeEntry(HARC archive, platform::TFileTime* time) {
  return GetTime(archive, time, &TExtraTimes::Create);
}

BOOL GetAccessTimeEntry(HARC archive, platform::TFileTime* time) {
  return GetTime(archive, time, &TExtraTimes::Access);
}

BOOL CheckArchiveEntry(const char* archive, std::int32_t mode) {
  return Guarded(BOOL{0}, [&]() -> BOOL {
    if (archive == nullptr) return 0;
    std::int32_t result = kResultOk;
    const std::unique_ptr<TZipReader> reader = TZipReader::Open(archive, result);
    if (!reader) return 0;
    const bool fullCrc = (mode & kCheckFullCrc) != 0;
    if (!fullCrc && (mode & kCheckAll) == 0) return 1;
    for (const TMemberEntry& member : reader->Members()) {
      if (reader->CheckLocalHeader(member) != kResultOk) return 0;
      if (!fullCrc || member.Encrypted) continue;  // without the password only the headers
      if (reader->Read(member, [](const std::uint8_t*, std::size_t) { return true; }) !=
          kResultOk) {
        return 0;
      }
    }
    return 1;
  });
}

std::int32_t ExtractMemEntry(HWND window, const char* commandLine, std::uint8_t* buffer,
                             std::uint32_t size, void* /*time*/, std::uint16_t* attribute,
                             std::uint32_t* written) {
  try {
    return ExtractToMemory(window, commandLine, buffer, size, attribute, written);
  } catch (const std::bad_alloc&) {
    return kErrorOutOfMemory;
  } catch (...) {
    return kErrorInternal;
  }
}

BOOL SetOwnerWindowEntry(HWND window, TArchiverProc /*callback*/) {
  SetOwnerWindow(window);
  return 1;
}

BOOL KillOwnerWindowEntry(HWND window) {
  if (OwnerWindow() != window) return 0;
  SetOwnerWindow(nullptr);
  return 1;
}

}  // namespace dlls

/*
 * Presents ARJ archives through the shared member-source interface. Open reads every header up
 * front with TArjReader and keeps each raw entry in entries_ and its converted TMember in members_
 * at the same index, so a member's Position indexes entries_. Read and CheckHeader look an entry
 * up by that index. Read streams the decoded bytes to the sink, and CheckHeader refuses garbled,
 * split or unknown-method entries. Entries with a Unix time get their names, modes and times
 * converted differently from DOS-style ones.
 */
#include "dlls/unarj32j/ArjSource.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "dlls/arj/ArjReader.h"
#include "dlls/common/FileUtil.h"
#include "dlls/lha/LhaSwitches.h"
#include "platform/CodePage.h"
#include "platform/FileTime.h"

namespace dlls {
namespace {

// ARJ's DOS attribute of a member from a Unix host: the folder and read-only bits of its mode.
std::uint16_t UnixDosAttributes(const arj::TArjMember& member) {
  // Example: mode 0444 gives Archive plus ReadOnly, and mode 0644 gives Archive alone.
  std::uint16_t attributes = member.IsDirectory() ? kDosDirectory : kDosArchive;
  if ((member.Mode & 0200) == 0) attributes |= kDosReadOnly;
  return attributes;
}

// Names from Unix hosts and UTF-8 names are UTF-8; others are CP932, as DOS and Windows wrote.
std::string AnsiName(const arj::TArjMember& member) {
  // An entry with a Unix time keeps its name as UTF-8 even when that name is not valid UTF-8.
  if (member.HasUnixTime() || platform::IsValidUtf8(member.Name))
    return platform::Utf8ToAnsi(member.Name);
  return platform::Utf8ToAnsi(platform::ConvertEncoding(member.Name, "CP932", "UTF-8"));
}

const char* MethodText(std::uint8_t method) {
  static const char* const kNames[] = {"Stored", "Method1", "Method2", "Method3", "Method4"};
  // Methods 0 to 4 are named; 5 and above give "Unknown", and CheckHeader refuses them.
  return method < std::size(kNames) ? kNames[method] : "Unknown";
}

TMember ToMember(const arj::TArjMember& entry, std::uint64_t position) {
  TMember member;
  member.Name = AnsiName(entry);
  member.Size = entry.Original;
  member.CompressedSize = entry.Packed;
  member.Crc = entry.Crc;
  member.Method = MethodText(entry.Method);
  member.Encrypted = entry.IsGarbled();
  member.OsType = entry.HostOs;
  member.Kind = entry.IsDirectory() ? TMemberKind::Directory : TMemberKind::File;
  if (entry.HasUnixTime()) {
    // Only the permission bits are kept.
    member.UnixMode = entry.Mode & 07777;
    member.DosAttributes = UnixDosAttributes(entry);
    platform::UnixTimeToLocalDosDateTime(entry.MTime, member.DosDate, member.DosTime,
                                         platform::TDosRange::Clamp);
    member.Times.Write = platform::UnixTimeToFileTime(entry.MTime);
  } else {
    // The low six bits of Mode are taken as DOS attributes.
    member.DosAttributes = static_cast<std::uint16_t>(entry.Mode & 0x3F);
    // Stamp holds the DOS date in its high 16 bits and the time in its low 16 bits.
    member.DosDate = static_cast<std::uint16_t>(entry.Stamp >> 16);
    member.DosTime = static_cast<std::uint16_t>(entry.Stamp & 0xFFFF);
    platform::TFileTime time = 0;
    // When the date and time do not convert, the write time stays unset.
    if (platform::DosDateTimeToUtcFileTime(member.DosDate, member.DosTime, time))
      member.Times.Write = time;
  }
  member.Position = position;
  return member;
}

class TArjSource : public TMemberSource {
 public:
  // The whole member list is read here; any reader error ends Open with that code, and
  // OpenArjSource then gives null.
  std::int32_t Open(const std::string& path) {
    fd_ = TFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd_.Valid()) return kErrorFileOpen;
    if (TResult result = reader_.Open(fd_.Get()); !result.Ok()) return result.Code;
    for (bool atEnd = false;;) {
      arj::TArjMember entry;
      if (TResult result = reader_.Next(entry, atEnd); !result.Ok()) return result.Code;
      if (atEnd) break;
      // Volume labels and chapter marks carry no file.
      if (entry.FileType > 1 && !entry.IsDirectory()) continue;
      // The position is the index this entry is about to take in entries_, which keeps members_
      // and entries_ parallel.
      members_.push_back(ToMember(entry, entries_.size()));
      entries_.push_back(std::move(entry));
    }
    return kResultOk;
  }

  const std::vector<TMember>& Members() const override { return members_; }

  // When the sink refuses bytes, the callback returns a cancel result to stop the reader. stopped
  // then makes Read answer kErrorUserCancel whatever code the reader returns.
  std::int32_t Read(const TMember& member, const TSink& sink) override {
    if (member.Position >= entries_.size()) return kErrorInternal;
    bool stopped = false;
    const TResult result = reader_.Extract(entries_[member.Position],
                                           [&](std::span<const std::uint8_t> bytes) -> TResult {
                                             if (!sink(bytes.data(), bytes.size())) {
                                               stopped = true;
                                               return {kErrorUserCancel, {}};
                                             }
                                             return {};
                                           });
    return stopped ? kErrorUserCancel : result.Code;
  }

  std::int32_t CheckHeader(const TMember& member) override {
    if (member.Position >= entries_.size()) return kErrorInternal;
    const arj::TArjMember& entry = entries_[member.Position];
    if (entry.IsGarbled()) return kErrorPassword;
    // Split entries and methods above 4 are refused, but a garbled entry reports a password error
    // first.
    if (entry.IsSplit() || entry.Method > 4) return kErrorMethod;
    return kResultOk;
  }

 private:
  // Declared before reader_, so it is destroyed after the reader that was opened on its
  // descriptor.
  TFd fd_;
  arj::TArjReader reader_;
  std::vector<arj::TArjMember> entries_;
  std::vector<TMember> members_;
};

// ExtractMem's line uses the LHA switch syntax with no base folder; the parse error text is
// dropped.
bool ReadArjMemoryCommand(std::string_view line, TCommandLine& command) {
  std::string error;
  TCommandSyntax syntax = lha::LhaSyntax({});
  syntax.BaseFolder = TBaseFolder::None;
  return ParseCommand(line, syntax, command, error);
}

}  // namespace

// Null on failure, with the code left in result.
std::unique_ptr<TMemberSource> OpenArjSource(const std::string& path, std::int32_t& result) {
  auto source = std::make_unique<TArjSource>();
  result = source->Open(path);
  if (result != kResultOk) return nullptr;
  return source;
}

const TReadingLibrary kArjReadingLibrary = {
    .Open = &OpenArjSource,
    .LiteralName = nullptr,
    .ReadMemoryCommand = &ReadArjMemoryCommand,
};

}  // namespace dlls

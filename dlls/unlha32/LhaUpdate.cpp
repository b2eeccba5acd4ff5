/*
 * RunLhaUpdate rewrites an LHA archive. OpenOld reads the member list through the LHA source and,
 * through a separate descriptor, the byte span of each member. A keep vector, indexed by member
 * position, records which old members survive, and an item list records which disk files go in.
 * The item list is built by ResolvePackList, trimmed by the -jx patterns and then by Plan. A
 * temporary file then receives the kept members byte for byte, in archive order, followed by the
 * new items. It is committed over the archive only after the writer finishes. Members, Spans and
 * keep must agree index for index.
 */
#include "dlls/unlha32/LhaUpdate.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>

#include "dlls/common/FileUtil.h"
#include "dlls/common/NameMatch.h"
#include "dlls/common/PackList.h"
#include "dlls/lha/LhaLayout.h"
#include "dlls/lha/LhaSwitches.h"
#include "dlls/lha/LhaWriter.h"
#include "dlls/unlha32/LhaSource.h"
#include "platform/CodePage.h"
#include "platform/FileTime.h"

namespace dlls {
namespace {

constexpr std::string_view kTool = "unlha";

// Names of the pack list are taken as written: the back-end escapes nothing for LHA.
std::string Literal(std::string_view token) {
  return std::string(token);
}

// Trailing slashes are dropped so that a folder member "docs/" and a pack item "docs" compare
// equal. For example, "docs//" becomes "docs", and a name made only of slashes becomes empty.
std::string WithoutSlash(std::string name) {
  while (!name.empty() && name.back() == '/') name.pop_back();
  return name;
}

// The archive as it is: its members and where each lies.
struct TOldArchive {
  std::unique_ptr<TMemberSource> Source;
  TFd Fd;
  std::vector<lha::TLhaSpan> Spans;
  // Used twice: the archive's device and inode keep it out of its own pack list, and its
  // permission bits are given to the rewritten archive.
  struct stat Info {};
};

// The archive is opened twice: once through the LHA source for the member metadata, and once as a
// raw descriptor that LhaSpans scans and AddRaw later copies from. Every failure is reported
// before its code is returned.
std::int32_t OpenOld(const std::string& path, TOldArchive& old, TReport& report) {
  std::int32_t result = kResultOk;
  old.Source = OpenLhaSource(path, result);
  if (!old.Source) {
    report.Error(std::string(kTool) + ": cannot open " + path + ": " + DescribeResult(result));
    return result;
  }
  old.Fd = TFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!old.Fd.Valid() || ::fstat(old.Fd.Get(), &old.Info) != 0)
    return report.Fail(SystemFailure(kErrorFileOpen, std::string(kTool) + ": " + path, errno));
  if (TResult spans = lha::LhaSpans(old.Fd.Get(), old.Spans); !spans.Ok())
    return report.Fail(spans);
  // The copy loop pairs Spans[i] with keep[i], and keep is indexed by member position. A count
  // mismatch would copy the wrong bytes for a member, so it is refused as a broken archive.
  if (old.Spans.size() != old.Source->Members().size())
    return report.Fail({kErrorBrokenArchive, std::string(kTool) + ": the headers of " + path +
                                                 " do not agree with each other"});
  return kResultOk;
}

// Which files go in and which old members stay, by the command word.
void Plan(const std::string& word, const std::vector<TMember>& members,
          std::vector<TPackItem>& items, std::vector<bool>& keep) {
  // operator[] overwrites, so if two members reduce to the same name, the later position wins the
  // lookup.
  std::map<std::string, std::size_t> byName;
  for (std::size_t i = 0; i < members.size(); ++i) byName[WithoutSlash(members[i].Name)] = i;
  // An item with no member of its name is dropped only for "f", which replaces and never adds. For
  // a matching member, the file counts as newer when the member has no write time or the file's
  // mtime is later. "u" and "f" drop a file that is not newer and keep the member. Otherwise the
  // member is unmarked and the item replaces it. Equal times are not newer, so "u" keeps the
  // member.
  std::erase_if(items, [&](const TPackItem& item) {
    const auto found = byName.find(WithoutSlash(item.ArchiveName));
    if (found == byName.end()) return word == "f";
    const TMember& member = members[found->second];
    const bool newer = !member.Times.Write ||
                       platform::TimespecToFileTime(item.Stat.st_mtim) > *member.Times.Write;
    if (word != "a" && !newer) return true;
    keep[found->second] = false;
    return false;
  });
}

// The name is converted to UTF-8 to match the writer's Utf8 charset. Only the permission and
// set-id/sticky bits and the whole seconds of the mtime are stored. Folders and links carry no
// data, so only regular files are opened and streamed.
TResult AddItem(lha::TLhaWriter& writer, const TPackItem& item) {
  lha::TLhaEntry entry;
  entry.Name = platform::AnsiToUtf8(WithoutSlash(item.ArchiveName));
  entry.Directory = item.Kind == TPackItem::TKind::Directory;
  entry.Mode = item.Stat.st_mode & 07777;
  entry.MTime = item.Stat.st_mtim.tv_sec;
  if (entry.Directory) return writer.AddDirectory(entry);
  if (item.Kind == TPackItem::TKind::Link) {
    entry.LinkTarget = platform::AnsiToUtf8(item.LinkTarget.Text());
    return writer.AddLink(entry);
  }
  const TFd input(::open(item.DiskPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input.Valid()) return SystemFailure(kErrorCannotRead, item.DiskPath, errno);
  return writer.AddFile(entry, input.Get());
}

}  // namespace

std::int32_t RunLhaUpdate(const TCommandLine& command, const TProgress& progress, TReport& report) {
  const std::string& word = command.Word;
  const std::string& path = command.Archive;
  TOldArchive old;
  // A missing archive is acceptable for "a" and "u", which create it. "d" and "f" can only act on
  // existing members.
  const bool exists = ::access(path.c_str(), F_OK) == 0;
  if (exists) {
    if (const std::int32_t result = OpenOld(path, old, report); result != kResultOk) return result;
  } else if (word == "d" || word == "f") {
    report.Error(std::string(kTool) + ": archive not found: " + path);
    return kErrorFileOpen;
  }
  // A static empty list keeps the members reference valid when there is no archive.
  static const std::vector<TMember> kNoMembers;
  const std::vector<TMember>& members = exists ? old.Source->Members() : kNoMembers;
  std::vector<bool> keep(members.size(), true);
  std::vector<TPackItem> items;
  if (word == "d") {
    if (command.Names.empty()) {
      report.Error(std::string(kTool) + ": nothing to delete");
      return kErrorNoFiles;
    }
    std::vector<const TMember*> selected;
    if (const std::int32_t result =
            SelectMembers(kLhaReadingLibrary, members, command.Names, kTool, selected, report);
        result != kResultOk) {
      return result;
    }
    // Each selected member's Position is used directly as its index into keep.
    for (const TMember* member : selected) keep[member->Position] = false;
  } else {
    TPackListOptions options;
    options.Recurse = lha::SwitchNumber(command, "r", 0) > 0;
    options.Hidden = lha::SwitchNumber(command, "a", 0) > 0;
    options.ErrorPrefix = std::string(kTool) + ": ";
    options.LiteralName = &Literal;
    // Keeps the archive itself out when the packed folder contains it.
    if (exists) options.Exclude.push_back({old.Info.st_dev, old.Info.st_ino});
    std::vector<std::string> skipped;
    if (const std::int32_t result =
            ResolvePackList(command.BaseFolder, command.Names, options, items, skipped, report);
        result != kResultOk) {
      return result;
    }
    for (const std::string& skip : skipped)
      report.Error(std::string(kTool) + ": skipped special file " + skip);
    // -jx patterns are matched against the slash-less archive name; empty patterns are ignored.
    const std::vector<std::string> excluded = command.List("jx");
    std::erase_if(items, [&](const TPackItem& item) {
      return std::any_of(excluded.begin(), excluded.end(), [&](const std::string& pattern) {
        return !pattern.empty() && WildcardMatch(pattern, WithoutSlash(item.ArchiveName));
      });
    });
    Plan(word, members, items, keep);
  }
  // Nothing added and nothing deleted: an existing archive is left untouched and the call
  // succeeds, while a missing one is an error.
  if (items.empty() && std::all_of(keep.begin(), keep.end(), [](bool k) { return k; })) {
    if (exists) return kResultOk;  // nothing to change
    report.Error(std::string(kTool) + ": nothing to pack");
    return kErrorNoFiles;
  }

  TTempFile::RemoveStale(FolderOf(path));
  TTempFile temp(path);
  if (!temp.Valid())
    return report.Fail(WriteFailure(std::string(kTool) + ": cannot create " + path, temp.Error()));
  lha::TLhaWriter writer(temp.Fd(), lha::TNameCharset::Utf8);
  writer.SetStoreOnly(lha::SwitchNumber(command, "z", 0) > 0);
  // Spans is empty when no archive existed, so this loop then copies nothing. Replaced members are
  // not copied here; their new versions land after all kept members.
  for (std::size_t i = 0; i < old.Spans.size(); ++i) {
    if (!keep[i]) continue;
    if (TResult result = writer.AddRaw(old.Fd.Get(), old.Spans[i].Offset, old.Spans[i].Length);
        !result.Ok())
      return report.Fail(result);
  }
  // A true return from Send means the user cancelled, and the archive is then left uncommitted.
  for (const TPackItem& item : items) {
    if (progress.Send(kProgressBegin,
                      MakeExtractingInfo(item.ArchiveName, path,
                                         static_cast<std::uint64_t>(item.Stat.st_size))))
      return kErrorUserCancel;
    if (TResult result = AddItem(writer, item); !result.Ok()) return report.Fail(result);
    report.Info("Adding: " + item.ArchiveName);
  }
  if (TResult result = writer.Finish(); !result.Ok()) return report.Fail(result);
  // A rewritten archive keeps its old permission bits; a new one gets NewFileMode(0666).
  const mode_t mode = exists ? (old.Info.st_mode & 07777) : NewFileMode(0666);
  if (const int error = temp.Commit(mode); error != 0)
    return report.Fail(WriteFailure(std::string(kTool) + ": cannot write " + path, error));
  return kResultOk;
}

}  // namespace dlls

/*
 * File-system helpers behind packing: listing a folder tree into a string list with attribute
 * filtering, counting the bytes a pack will read, emptying and deleting a folder tree, and
 * choosing an archive name that does not clash. It also has a few small text and window utilities.
 * Attribute bits such as faReadOnly and faDirectory come from stat results through
 * platform::AttributesOf, and read-only means the owner cannot write. Links are never made
 * writable, and deleting one never touches its target.
 */
#include "app/FuncUnit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QWidget>
#include <memory>
#include <vector>

#include "platform/CodePage.h"
#include "platform/FolderWalk.h"
#include "platform/Paths.h"

namespace app {
namespace {

// Closes the directory stream when the handle leaves scope, so every return from ReadFolder
// releases it.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

struct DirEntry {
  std::string Name;
  std::uint16_t Attributes;
  bool IsLink;
};

std::uint16_t AttributesFromStat(const struct stat& st, std::string_view name) {
  // A link's own permission bits say nothing; it is never read-only.
  const bool ownerCanWrite = S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR) != 0;
  return static_cast<std::uint16_t>(
      platform::AttributesOf(name, S_ISDIR(st.st_mode), ownerCanWrite));
}

// Every entry of the folder except "." and "..", in the file system's order.
std::vector<DirEntry> ReadFolder(const std::string& folder) {
  std::vector<DirEntry> entries;
  // An empty folder name reads the current folder.
  DirHandle dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return entries;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW examines a link itself. An entry that vanished or cannot be examined is
    // skipped without notice.
    if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back({name, AttributesFromStat(st, name), S_ISLNK(st.st_mode)});
  }
  return entries;
}

// The bytes a pack reads for a listed entry: a file's size; a link to a file stands for the
// file (examined once more, links being few); a link to anything else holds none.
std::uint64_t BytesRead(int folder, const platform::TDirEntry& entry) {
  struct stat st = entry.Stat;
  // For a link, st is refilled from its target, and a broken or unreadable link gives 0.
  if (S_ISLNK(st.st_mode) && ::fstatat(folder, entry.Name.c_str(), &st, 0) != 0) return 0;
  return S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

void ClearReadOnly(const std::string& path, const DirEntry& entry) {
  // Links are skipped because chmod follows them and would change the target instead.
  if (entry.IsLink || (entry.Attributes & faReadOnly) == 0) return;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) ::chmod(path.c_str(), st.st_mode | S_IWUSR);
}

std::string RemoveExtension(const std::string& name) {
  // Only the last dot counts: "a.b.c" gives "a.b", and a name with no dot stays whole.
  const std::size_t dot = platform::FindLastChar(name, '.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Removes a folder that is empty; a link in its place is removed as a link.
void RemoveFolder(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return;
  // rmdir leaves in place a folder that still holds entries.
  if (S_ISLNK(st.st_mode)) {
    ::unlink(folder.c_str());
  } else {
    ::rmdir(folder.c_str());
  }
}

}  // namespace

int CountChar(std::string_view text, char ch) {
  int count = 0;
  // Steps by whole characters, so a byte inside a multibyte character that equals ch is not
  // counted.
  for (std::size_t pos = 0; pos < text.size(); pos = platform::NextCharPos(text, pos)) {
    if (platform::CharLength(text, pos) == 1 && text[pos] == ch) ++count;
  }
  return count;
}

// A link counts as a file unless it resolves to a folder. A broken link also counts as an existing
// file, so no new name is placed on it.
bool FileExistsAt(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISLNK(st.st_mode)) return !S_ISDIR(st.st_mode);
  return ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

// Worked example: "/m/a.zip.mp3" exists and ext ".zip.mp3" has 2 dots, so two extensions are
// stripped, leaving stem "a". Then "/m/a(1).zip.mp3", "/m/a(2).zip.mp3" and so on are tried. The
// counter has no limit, so the loop ends only at a free name.
std::string UniqueFileName(const std::string& path, const std::string& ext) {
  if (!FileExistsAt(path)) return path;
  const int dots = CountChar(ext, '.');
  const std::string folder = platform::ExtractFilePath(path);
  std::string stem = platform::ExtractFileName(path);
  for (int i = 0; i < dots; ++i) stem = RemoveExtension(stem);
  for (long long counter = 1;; ++counter) {
    std::string candidate = folder + stem + "(" + std::to_string(counter) + ")" + ext;
    if (!FileExistsAt(candidate)) return candidate;
  }
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (platform::HasTrailingPathDelimiter(folder)) return folder + name;
  return folder + platform::kPathDelimiter + name;
}

std::uint16_t FileAttributesOf(const std::string& path) {
  struct stat st {};
  // Returns 0 when the path cannot be examined.
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return AttributesFromStat(st, platform::ExtractFileName(path));
}

bool ListFilesReporting(std::string folder, std::uint16_t mask, bool takeNoAttr, bool clearList,
                        framework::TStrings& list, bool recurse, bool markFolders, bool clearAttrs,
                        TListReport& report, const TLeaveOut& leaveOut,
                        const TListStopped& stopped) {
  using platform::TFolderWalk;
  folder = platform::IncludeTrailingPathDelimiter(folder);
  if (clearList) list.Clear();
  // The walk examines every entry it lists; with folders marked, the list can say so, and the
  // archiver then takes the names without examining each again.
  auto* const examinable = dynamic_cast<framework::TStringList*>(&list);
  // The list can be marked as examined only when markFolders is on and the list was empty or
  // already marked. Appending to unexamined names keeps the list unmarked.
  const bool examinedBefore =
      examinable && markFolders && (list.Count() == 0 || examinable->EntriesExamined());
  TFolderWalk walk;
  // Every entry is taken whatever its attributes: only their kinds matter then.
  walk.KindsOnly =
      !report.WantBytes && !clearAttrs && takeNoAttr && (mask & faAnyFile) == faAnyFile;
  const auto visit = [&](const TFolderWalk::TFolder& at, const platform::TDirEntry& entry) {
    // The stop test runs before each entry, so a stop request takes effect at the next entry.
    if (stopped && stopped()) return TFolderWalk::TStep::Stop;
    // Left-out entries are neither listed nor entered.
    if (leaveOut && leaveOut(at.Stat, entry.Name)) return TFolderWalk::TStep::Next;
    // Special files are reported by full path and never listed.
    if (platform::IsSpecialFile(entry.Stat.st_mode)) {
      report.SpecialFiles.push_back(at.Path + entry.Name);
      return TFolderWalk::TStep::Next;
    }
    const std::uint16_t attributes = AttributesFromStat(entry.Stat, entry.Name);
    // The mode is cut to its permission bits and gains the owner write bit. Links are excluded
    // because fchmodat with flag 0 would change their target.
    if (clearAttrs && !S_ISLNK(entry.Stat.st_mode) && (attributes & faReadOnly)) {
      ::fchmodat(at.Handle, entry.Name.c_str(), (entry.Stat.st_mode & 07777) | S_IWUSR, 0);
    }
    std::string path = at.Path + entry.Name;
    const bool isFolder = (attributes & faDirectory) != 0;
    // Below the first level folders are always marked.
    if (isFolder && (markFolders || at.Path != folder)) path += platform::kPathDelimiter;
    const bool noClassic = (attributes & faAnyFile) == 0;
    // An entry is taken when it shares a bit with mask or, with takeNoAttr, has none of the
    // faAnyFile bits. Bytes are counted only for taken entries that are not folders.
    if ((attributes & mask) != 0 || (takeNoAttr && noClassic)) {
      if (!isFolder && report.WantBytes) report.FileBytes += BytesRead(at.Handle, entry);
      list.Add(std::move(path));
    }
    // Folders are entered even when the filter left them out of the list.
    return recurse && isFolder ? TFolderWalk::TStep::Enter : TFolderWalk::TStep::Next;
  };
  // On failure the list keeps what was added before the failing folder, and the examined mark is
  // not set.
  if (walk.Walk(folder, folder, visit)) {
    if (examinedBefore) examinable->SetEntriesExamined(true);
    return true;
  }
  report.FailedFolder = platform::ExcludeTrailingPathDelimiter(walk.FailedFolder());
  report.Error = walk.Error();
  return false;
}

void ListFiles(std::string folder, std::uint16_t mask, bool takeNoAttr, bool clearList,
               framework::TStrings& list, bool recurse, bool markFolders, bool clearAttrs) {
  TListReport ignored;
  ListFilesReporting(std::move(folder), mask, takeNoAttr, clearList, list, recurse, markFolders,
                     clearAttrs, ignored);
}

// Files are unlinked at once. Subfolders are only added to list, for the caller to empty and
// remove.
void EmptyFolder(const std::string& folder, framework::TStrings& list) {
  for (const DirEntry& entry : ReadFolder(folder)) {
    const std::string path = JoinPath(folder, entry.Name);
    ClearReadOnly(path, entry);
    if (entry.Attributes & faDirectory) {
      list.Add(path);
    } else {
      ::unlink(path.c_str());
    }
  }
}

void DeleteFolder(const std::string& folder, bool removeSelf) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // A link to a folder is deleted as the link; what it points to stays.
    if (removeSelf) ::unlink(folder.c_str());
    return;
  }
  framework::TStringList folders;
  EmptyFolder(folder, folders);
  // Each pass empties the folders the previous pass added, until a pass adds none. Example: for
  // "a" holding b, which holds c, emptying a adds a/b; pass one empties a/b, adding a/b/c; pass
  // two empties a/b/c and adds nothing.
  std::size_t done = 0, next = 0;
  while (folders.Count() > done) {
    done = folders.Count();
    for (std::size_t i = next; i < done; ++i) {
      const std::string subfolder = folders[i];  // the list grows while it is emptied
      EmptyFolder(subfolder, folders);
    }
    next = done;
  }
  // Removing in reverse order of discovery takes deeper folders before their parents, so each
  // rmdir meets an emptied folder.
  for (std::size_t i = folders.Count(); i-- > 0;) RemoveFolder(folders[i]);
  if (removeSelf) RemoveFolder(folder);
}

void SetWindowStyle(QWidget* window, int kind) {
  if (!window) return;
  Qt::WindowFlags flags = window->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  // Kind 0 adds minimize and maximize, 1 removes both, 2 removes maximize and 3 removes minimize.
  // Any other kind leaves the window untouched.
  switch (kind) {
    case 0:
      flags |= Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
      break;
    case 1:
      flags &= ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
      break;
    case 2:
      flags &= ~Qt::WindowMaximizeButtonHint;
      break;
    case 3:
      flags &= ~Qt::WindowMinimizeButtonHint;
      break;
    default:
      return;
  }
  window->setWindowFlags(flags);
}

std::string ZeroPad(long long number, int width) {
  std::string digits = std::to_string(number);
  // Example: 7 at width 3 gives "007". A number already as wide as width, or wider, is returned
  // unchanged.
  if (static_cast<int>(digits.size()) < width) {
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  }
  return digits;
}

}  // namespace app

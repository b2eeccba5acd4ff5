/*
 * Reads folders relative to open handles and walks a tree without following links.
 * ReadFolderEntries lists a folder and examines each entry with statx, and FileInfoAt turns an
 * examined entry into attributes, size and times. Walk keeps a stack of frames, each with a
 * folder's path text, identity and entries, and one open handle for the folder being read. It
 * descends by openat of a name and climbs by "..", checking device and inode both ways, so a
 * folder moved during the walk stops it with ESTALE.
 */
#include "platform/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/LongPath.h"
#include "platform/Paths.h"

namespace platform {
namespace {

// O_NONBLOCK: should a race put a FIFO where a folder was, opening it never waits.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

struct TDirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Fields statx does not fill stay zero; device numbers are rebuilt from their major and minor
// parts.
void StatxToStat(const struct statx& sx, struct stat& st) {
  st = {};
  st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  st.st_ino = sx.stx_ino;
  st.st_mode = sx.stx_mode;
  st.st_nlink = sx.stx_nlink;
  st.st_uid = sx.stx_uid;
  st.st_gid = sx.stx_gid;
  st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
  st.st_size = static_cast<off_t>(sx.stx_size);
  st.st_blksize = static_cast<blksize_t>(sx.stx_blksize);
  st.st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
  st.st_atim = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
  st.st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
  st.st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
}

// One statx of the entry: what lstat gives, and the birth time.
bool ExamineEntry(int folder, TDirEntry& entry, int flags) {
  struct statx sx {};
  if (::statx(folder, entry.Name.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    return false;
  }
  StatxToStat(sx, entry.Stat);
  // When the filesystem reports no birth time, STATX_BTIME is missing from stx_mask and the write
  // time is used instead.
  entry.BirthTime = (sx.stx_mask & STATX_BTIME)
                        ? UnixTimeToFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                        : TimespecToFileTime(entry.Stat.st_mtim);
  return true;
}

}  // namespace

bool IsSpecialFile(mode_t mode) {
  return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TFileHandle OpenFolder(std::string_view path) {
  return OpenLongPath(path.empty() ? std::string_view(".") : path, kFolderFlags);
}

// O_NOFOLLOW makes the open fail on a link, so a link put where a subfolder was is not entered.
TFileHandle OpenSubfolder(int folder, const std::string& name) {
  return TFileHandle(::openat(folder, name.c_str(), kFolderFlags | O_NOFOLLOW));
}

bool ReadFolderEntries(int folder, std::vector<TDirEntry>& entries, bool kindsOnly) {
  entries.clear();
  // The stream takes a handle of its own, so the folder's handle stays open for openat.
  const int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return false;
  std::unique_ptr<DIR, TDirCloser> dir(::fdopendir(own));
  if (!dir) {
    const int error = errno;
    ::close(own);
    errno = error;
    return false;
  }
  ::rewinddir(dir.get());
  for (;;) {
    // readdir returns null both at the end and on error, and only errno tells them apart.
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (e == nullptr) {
      if (errno != 0) return false;
      break;
    }
    TDirEntry entry;
    entry.Name = e->d_name;
    if (entry.Name == "." || entry.Name == "..") continue;
    // An entry whose reported type is not a folder keeps only its type and inode, which saves a
    // statx. Folders and unknown types are still examined, because Walk compares their device and
    // inode.
    if (kindsOnly && e->d_type != DT_UNKNOWN && e->d_type != DT_DIR) {
      entry.Stat.st_mode = DTTOIF(e->d_type);
      entry.Stat.st_ino = e->d_ino;
      entries.push_back(std::move(entry));
      continue;
    }
    if (!ExamineEntry(folder, entry, AT_SYMLINK_NOFOLLOW)) {
      if (errno == ENOENT) continue;  // removed since the folder was read
      return false;
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

bool ExamineEntryAt(int folder, TDirEntry& entry) {
  return ExamineEntry(folder, entry, AT_SYMLINK_NOFOLLOW);
}

TFileInfo FileInfoAt(int folder, const TDirEntry& entry) {
  const TDirEntry* examined = &entry;
  TDirEntry target;
  if (S_ISLNK(entry.Stat.st_mode)) {
    // A link to a file stands for the file; a link to a folder or to nothing stays a link.
    target.Name = entry.Name;
    // Flags 0 follow the link. If that fails (the link points to nothing) or leads to a folder,
    // the link's own data is kept.
    if (ExamineEntry(folder, target, 0) && !S_ISDIR(target.Stat.st_mode)) examined = &target;
  }
  const struct stat& st = examined->Stat;
  TFileInfo info;
  info.Attributes = AttributesOf(entry.Name, S_ISDIR(st.st_mode), (st.st_mode & S_IWUSR) != 0);
  info.Size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  info.LastWriteTime = TimespecToFileTime(st.st_mtim);
  info.LastAccessTime = TimespecToFileTime(st.st_atim);
  info.CreationTime = examined->BirthTime;
  info.SpecialFile = IsSpecialFile(st.st_mode);
  return info;
}

bool TFolderWalk::Fail(std::string folder) {
  // errno 0 becomes EIO, so error_ is never 0 after a failure.
  error_ = errno != 0 ? errno : EIO;
  failedFolder_ = std::move(folder);
  return false;
}

// The visitor's Enter opens a folder only when the entry's own lstat shows one, so links to
// folders are never entered. Stop ends the walk with true. The prefix starts every path handed on,
// and each folder adds its name and the delimiter.
bool TFolderWalk::Walk(std::string_view root, const std::string& prefix, const TVisitor& visit) {
  struct TFrame {
    std::string Path;
    struct stat Stat {};
    std::vector<TDirEntry> Entries;
    std::size_t Next = 0;
  };
  const std::string rootName = root.empty() ? std::string(".") : std::string(root);
  TFileHandle folder = OpenFolder(root);
  std::vector<TFrame> stack(1);
  stack[0].Path = prefix;
  if (!folder.Valid() || ::fstat(folder.Get(), &stack[0].Stat) != 0 ||
      !ReadFolderEntries(folder.Get(), stack[0].Entries, KindsOnly)) {
    return Fail(rootName);
  }
  if (Order) Order(stack[0].Entries);
  while (!stack.empty()) {
    TFrame& frame = stack.back();
    // A finished frame is popped, and the walk climbs through ".." of the current handle instead
    // of reopening a path.
    if (frame.Next == frame.Entries.size()) {
      stack.pop_back();
      if (stack.empty()) break;
      // Back up to the parent, which must still be the folder this one was entered from.
      TFileHandle parent(::openat(folder.Get(), "..", kFolderFlags));
      struct stat st {};
      if (!parent.Valid() || ::fstat(parent.Get(), &st) != 0) return Fail(stack.back().Path);
      if (!SameFile(st, stack.back().Stat)) {
        errno = ESTALE;
        return Fail(stack.back().Path);
      }
      folder = std::move(parent);
      continue;
    }
    // Next advances before the visit, so the entry is not visited again when this frame resumes.
    const TDirEntry& entry = frame.Entries[frame.Next++];
    const TStep step = visit(TFolder{folder.Get(), frame.Path, frame.Stat}, entry);
    if (step == TStep::Stop) return true;
    if (step != TStep::Enter || !S_ISDIR(entry.Stat.st_mode)) continue;
    TFrame child;
    child.Path = frame.Path + entry.Name + kPathDelimiter;
    TFileHandle handle = OpenSubfolder(folder.Get(), entry.Name);
    if (!handle.Valid() || ::fstat(handle.Get(), &child.Stat) != 0) return Fail(child.Path);
    if (!SameFile(child.Stat, entry.Stat)) {
      errno = ESTALE;  // replaced since its folder was read
      return Fail(child.Path);
    }
    if (!ReadFolderEntries(handle.Get(), child.Entries, KindsOnly)) return Fail(child.Path);
    if (Order) Order(child.Entries);
    // The child's handle replaces the parent's; the parent is reached again through ".." once the
    // child's frame is done.
    folder = std::move(handle);
    stack.push_back(std::move(child));
  }
  return true;
}

}  // namespace platform

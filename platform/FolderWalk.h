// Folder trees read relative to open folder handles, so that neither a path's length nor a
// tree's depth ever drops an entry, and each entry is examined exactly once (fstatat, links not
// followed) while its folder is read. A walk holds one folder open at a time: it goes back up
// through ".." and checks that it arrived where it came from, so deep trees need no more file
// handles than shallow ones. A folder that cannot be opened or read stops the walk and is named,
// never taken as empty.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileOps.h"

namespace platform {

// One entry of a folder and what lstat says about it (with its birth time where the file
// system keeps one, else its write time).
struct TDirEntry {
  std::string Name;
  struct stat Stat {};
  TFileTime BirthTime = 0;
};

// FIFOs, sockets and devices: they hold no data and are never opened for reading.
bool IsSpecialFile(mode_t mode);
bool SameFile(const struct stat& a, const struct stat& b);

// Opens a folder of a path of any length for reading its entries (a link named by the caller is
// followed). An empty path is the current folder.
TFileHandle OpenFolder(std::string_view path);
// Opens the entry name of an open folder as a folder (never through a link).
TFileHandle OpenSubfolder(int folder, const std::string& name);

// Every entry of the open folder except "." and "..", in the file system's order, each with one
// statx. An entry removed while the folder is read is left out. False (errno set) when the
// folder cannot be read or an entry cannot be examined. With kindsOnly, entries the folder
// itself says are no folders are not examined: their Stat holds the kind alone (st_mode's type
// bits) and their inode; folders, and entries of a file system that does not tell, still are.
bool ReadFolderEntries(int folder, std::vector<TDirEntry>& entries, bool kindsOnly = false);

// Examines the entry of that name in the open folder as ReadFolderEntries does (links not
// followed); false with errno set when it cannot.
bool ExamineEntryAt(int folder, TDirEntry& entry);

// The entry's attributes, size and times as GetFileInfo gives them, taken from its lstat: a link
// is examined once more (relative to its folder) to tell a link to a file from others.
TFileInfo FileInfoAt(int folder, const TDirEntry& entry);

// A depth-first walk. Each folder's entries are read at once (and put in order by Order when it
// is set), then handed to the visitor one by one; a folder the visitor enters is read and
// visited before the next entry of its parent.
class TFolderWalk {
 public:
  enum class TStep { Next, Enter, Stop };
  // The folder being visited: its handle (valid during the call), its path (the root's prefix
  // plus the names entered, each followed by "/") and what fstat says about it.
  struct TFolder {
    int Handle;
    const std::string& Path;
    const struct stat& Stat;
  };
  using TVisitor = std::function<TStep(const TFolder& folder, const TDirEntry& entry)>;
  using TOrder = std::function<void(std::vector<TDirEntry>& entries)>;

  TOrder Order;
  // Entries other than folders carry their kind alone (see ReadFolderEntries): for visitors that
  // need no more, one system call less per file.
  bool KindsOnly = false;

  // Walks the folder at root (empty: the current folder), whose entries get the path prefix
  // (root with a trailing delimiter, or empty for names relative to it). False when a folder
  // could not be opened or read: FailedFolder() names it, Error() is the errno.
  bool Walk(std::string_view root, const std::string& prefix, const TVisitor& visit);

  const std::string& FailedFolder() const { return failedFolder_; }
  int Error() const { return error_; }

 private:
  bool Fail(std::string folder);

  std::string failedFolder_;
  int error_ = 0;
};

}  // namespace platform

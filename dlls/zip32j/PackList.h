// Turns the names of a pack command into the files to pack: names relative to the base folder,
// taken literally when they exist and matched as wildcards otherwise, folders entered with -r,
// links to folders kept as links.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dlls/common/Report.h"

namespace dlls {

struct TPackItem {
  enum class TKind { File, Directory, FolderLink };
  TKind Kind = TKind::File;
  std::string DiskPath;     // as it can be opened from the current folder
  std::string ArchiveName;  // ANSI, "/"-separated; folders end with "/"
  struct stat Stat {};      // of the file (links to files followed), the folder or the link
  std::string LinkTarget;   // for FolderLink
};

struct TPackListOptions {
  bool Recurse = false;        // -r
  bool JunkPaths = false;      // -j
  bool NoDirectories = false;  // -D
  bool Hidden = false;         // -S: hidden files found by wildcards or -r are packed too
};

// Resolves the names; 0 and the items in order (duplicates dropped), or a result code with the
// reason in the report. An empty name list yields no items.
std::int32_t ResolvePackList(const std::string& baseFolder, const std::vector<std::string>& names,
                             const TPackListOptions& options, std::vector<TPackItem>& items,
                             TReport& report);

// The archive name of a relative path: "", "." and ".." parts and leading "/" dropped.
std::string CleanArchiveName(const std::string& relative);

}  // namespace dlls

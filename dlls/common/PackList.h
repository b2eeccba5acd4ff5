// Turns the names of a pack command into the files to pack: names relative to the base folder,
// taken literally when they exist and matched as wildcards otherwise, folders entered with -r,
// links to folders and dangling links kept as links. FIFOs, sockets and devices are never
// opened: they are skipped and named. Paths of any length are reached.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dlls/common/NameMatch.h"
#include "dlls/common/Report.h"

namespace dlls {

// What an item keeps of its stat: type and permissions, size and times, under stat's own names.
// A third of a struct stat, which counts when hundreds of thousands of files are listed.
struct TItemStat {
  off_t st_size = 0;
  struct timespec st_mtim {};
  struct timespec st_atim {};
  mode_t st_mode = 0;  // last, so that the item's small fields fill the room after it

  TItemStat() = default;
  TItemStat(const struct stat& info)  // NOLINT(google-explicit-constructor): taken as a stat
      : st_size(info.st_size),
        st_mtim(info.st_mtim),
        st_atim(info.st_atim),
        st_mode(info.st_mode) {}
};

// A link's target, held apart from its item: few items are links, and a string in every item
// would cost each of hundreds of thousands of them its room.
class TLinkTarget {
 public:
  TLinkTarget() = default;
  TLinkTarget(const TLinkTarget& other) { *this = other; }
  TLinkTarget& operator=(const TLinkTarget& other) {
    text_ = other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr;
    return *this;
  }
  TLinkTarget(TLinkTarget&&) noexcept = default;
  TLinkTarget& operator=(TLinkTarget&&) noexcept = default;

  // Empty for an item that is no link.
  const std::string& Text() const {
    static const std::string none;
    return text_ ? *text_ : none;
  }
  void Set(std::string text) { text_ = std::make_unique<std::string>(std::move(text)); }

 private:
  std::unique_ptr<std::string> text_;
};

struct TPackItem {
  enum class TKind : std::uint8_t { File, Directory, Link };
  std::string DiskPath;     // as it can be opened from the current folder (any length)
  std::string ArchiveName;  // ANSI, "/"-separated; folders end with "/"
  TLinkTarget LinkTarget;   // for Link: a link to a folder, or one whose target is missing
  // Of the file (links to files followed), the folder or the link.
  [[no_unique_address]] TItemStat Stat;
  TKind Kind = TKind::File;  // these two fill the room after Stat's last field
  bool ThroughLink = false;  // a File reached through a link to it
};

// A file that is never packed: the archive being written, or its temporary file.
struct TFileIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  bool operator==(const TFileIdentity&) const = default;
};

struct TPackListOptions {
  bool Recurse = false;        // -r
  bool JunkPaths = false;      // -j
  bool NoDirectories = false;  // -D
  bool Hidden = false;         // -S: hidden files found by wildcards or -r are packed too
  std::vector<TFileIdentity> Exclude;
  // The library's words and rules: the start of its error lines, the name a token stands for
  // when taken literally, and why an archive name cannot be stored (empty: it can; null: any
  // name can).
  std::string ErrorPrefix = "error: ";
  std::string (*LiteralName)(std::string_view token) = &UnescapeZipName;
  std::string (*NameRefusal)(const std::string& archiveName) = nullptr;
};

// Resolves the names; 0 and the items in order (duplicates dropped) with the special files
// skipped, or a result code with the reason in the report. An empty name list yields no items.
std::int32_t ResolvePackList(const std::string& baseFolder, const std::vector<std::string>& names,
                             const TPackListOptions& options, std::vector<TPackItem>& items,
                             std::vector<std::string>& skipped, TReport& report);
// The same, each name freed once resolved: many names are not held twice over.
std::int32_t ResolvePackList(const std::string& baseFolder, std::vector<std::string>&& names,
                             const TPackListOptions& options, std::vector<TPackItem>& items,
                             std::vector<std::string>& skipped, TReport& report);

// The archive name of a relative path: "", "." and ".." parts and leading "/" dropped.
std::string CleanArchiveName(const std::string& relative);

}  // namespace dlls

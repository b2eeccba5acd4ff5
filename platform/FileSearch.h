// File search over one folder, as FindFirst/FindNext offer it: a pattern "folder/mask" whose
// mask follows the Windows wildcard rules ("*", "?", "*.*" matching every name, "*." the names
// without a dot), names compared case-sensitively, and the attribute filter of FindFirst:
// an entry is left out when it carries hidden, system, volume-label or directory attributes that
// the filter does not include. Entries come in byte order of their names; "." and ".." are
// entries of every folder. There are no short (8.3) names on POSIX. The folder is opened once
// (at any path length) and each entry examined once, relative to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileOps.h"
#include "platform/FileTime.h"
#include "platform/FolderWalk.h"

namespace platform {

struct TSearchRec {
  std::string Name;
  std::string AlternateName;  // the short name; always empty here
  std::uint32_t Attr = 0;
  std::uint64_t Size = 0;
  TFileTime CreationTime = 0;
  TFileTime LastAccessTime = 0;
  TFileTime LastWriteTime = 0;
  bool SpecialFile = false;  // a FIFO, socket or device: never to be opened for reading
};

struct TDirEntry;
// The search record of an entry of the open folder, as a search finds it.
TSearchRec SearchRecOf(int folder, const TDirEntry& entry);

// Whether the name matches the mask under the Windows wildcard rules (case-sensitive).
bool MatchesMask(std::string_view name, std::string_view mask);

// Whether the attribute filter of FindFirst lets an entry with these attributes through.
inline bool PassesAttributeFilter(std::uint32_t entryAttributes, std::uint32_t filter) {
  const std::uint32_t excluded = ~filter & (faHidden | faSysFile | faVolumeID | faDirectory);
  return (entryAttributes & excluded) == 0;
}

// One search; the folder is read when the search starts and the handle closes with the object.
class TFileSearch {
 public:
  enum class TMaskMode { Wildcards, Literal };

  // The folder part of the pattern is the text before its last "/" (the current folder when
  // there is none); the rest is the mask. With TMaskMode::Literal the mask names one entry.
  TFileSearch(std::string_view pattern, std::uint32_t attributeFilter,
              TMaskMode mode = TMaskMode::Wildcards);

  // The next matching entry; false when there is none left.
  bool Next(TSearchRec& entry);

  // 0, or the errno when the folder exists but cannot be read (a missing folder, or a name
  // that is not there, simply finds nothing).
  int Error() const { return error_; }

 private:
  void Start(std::string_view mask, TMaskMode mode);
  bool Failed();

  TFileHandle folder_;
  std::vector<TDirEntry> entries_;
  std::size_t next_ = 0;
  std::uint32_t filter_;
  int error_ = 0;
};

}  // namespace platform

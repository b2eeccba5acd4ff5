// Small file and window helpers of the main window: a collision-free file name, a recursive
// folder listing and deletion, a zero-padded number and the title-bar buttons of a window.
// Plain functions without state; paths are byte strings in the ANSI code page. Symbolic links
// are never followed into folders: a link is one entry, and deleting removes the link alone.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Strings.h"
#include "platform/FileOps.h"

class QWidget;

namespace app {

// The six classic attribute bits, in the 16 bits this unit's callers pass them in.
inline constexpr std::uint16_t faReadOnly = platform::faReadOnly;
inline constexpr std::uint16_t faHidden = platform::faHidden;
inline constexpr std::uint16_t faSysFile = platform::faSysFile;
inline constexpr std::uint16_t faVolumeID = platform::faVolumeID;
inline constexpr std::uint16_t faDirectory = platform::faDirectory;
inline constexpr std::uint16_t faArchive = platform::faArchive;
inline constexpr std::uint16_t faAnyFile = platform::faAnyFile;

// Number of whole characters of text equal to the single-byte character ch.
int CountChar(std::string_view text, char ch);

// path itself when no file is there (a folder does not count); otherwise the first free
// "folder stem(n)ext", the stem being the file name with as many extensions removed as ext
// has dots.
std::string UniqueFileName(const std::string& path, const std::string& ext);

// folder and name with exactly one delimiter between them.
std::string JoinPath(const std::string& folder, const std::string& name);

// Appends the entries of folder (depth-first when recurse is set) to list. An entry is taken
// when its attributes share a bit with mask, or when takeNoAttr is set and it has none of the
// six. markFolders ends folder entries with the delimiter; clearAttrs removes read-only.
// Special files are never listed; a folder that cannot be listed adds nothing more.
void ListFiles(std::string folder, std::uint16_t mask, bool takeNoAttr, bool clearList,
               framework::TStrings& list, bool recurse, bool markFolders, bool clearAttrs);

// What a listing could not take. Special files (FIFOs, sockets, devices) hold no data: they are
// left out and named here. A folder that cannot be listed ends the listing and is named here,
// so that it is never taken as empty.
struct TListReport {
  std::vector<std::string> SpecialFiles;  // their full paths
  std::string FailedFolder;
  int Error = 0;
  // The sizes of the listed files (a link to a file counting the file's) added up, as the walk
  // saw them: the bytes a pack of the list reads, known without examining the files again.
  std::uint64_t FileBytes = 0;
  // Set by the caller: whether FileBytes is wanted. Without it, a listing that takes every
  // entry whatever its attributes need not examine the files at all, only tell their kinds.
  bool WantBytes = true;
};

// Whether an entry (by the folder holding it and its name) is left out of a listing, with
// everything below it.
using TLeaveOut = std::function<bool(const struct stat& folder, const std::string& name)>;

// Whether the one who asked for a listing no longer wants it.
using TListStopped = std::function<bool()>;

// ListFiles that reports: false when a folder could not be listed (the report names it).
// Folders are walked relative to open handles, so neither depth nor path length drops an entry.
// A string list filled with folders marked says its entries were examined (EntriesExamined).
// stopped is asked before each entry is taken (a folder's entries are read at once, so a stop is
// heard within one folder); once it says so the listing ends there, true with the list as far as
// it got.
bool ListFilesReporting(std::string folder, std::uint16_t mask, bool takeNoAttr, bool clearList,
                        framework::TStrings& list, bool recurse, bool markFolders, bool clearAttrs,
                        TListReport& report, const TLeaveOut& leaveOut = {},
                        const TListStopped& stopped = {});

// Deletes the folder's files (read-only ones too) and appends its subfolders to list.
void EmptyFolder(const std::string& folder, framework::TStrings& list);

// Deletes everything below folder that can be deleted, and the folder itself when removeSelf
// is set. Nothing is reported; whatever cannot be removed stays.
void DeleteFolder(const std::string& folder, bool removeSelf);

// Title-bar buttons: 0 adds minimize and maximize, 1 removes both, 2 removes maximize,
// 3 removes minimize; other kinds change nothing.
void SetWindowStyle(QWidget* window, int kind);

// number in decimal, padded with leading zeros to width digits.
std::string ZeroPad(long long number, int width);

// The classic attributes of a directory entry, from the entry itself (links not followed).
std::uint16_t FileAttributesOf(const std::string& path);

// Whether something other than a folder is at path (a dangling link counts).
bool FileExistsAt(const std::string& path);

}  // namespace app

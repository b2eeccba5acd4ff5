// Replacing a file so that, whatever kills the program, its name holds the complete old file or
// the complete new one at every instant. The old file stays where it is; the new one is written
// into a private work folder beside it (".mupak-" and six characters, short whatever the file's
// name, and locked while its owner runs) and renamed over the name in one step once complete.
// Leftovers of a killed run are cleaned up by the next run that packs into the same folder:
// work folders no running program holds are removed, and an old file that an earlier version set
// aside as ".NAME.old-XXXXXX" is put back when NAME stands empty. Nothing else is touched.
#pragma once

#include <string>
#include <string_view>

#include "platform/FileOps.h"

namespace platform {

// Whether a name is one of this program's work folders, or the aside name an earlier version
// gave the file `name` while replacing it.
bool IsReplacementWorkName(std::string_view entry);
bool IsLegacyAsideName(std::string_view entry, std::string_view name);

// Removes the work folders in the folder that no running program holds and puts back set-aside
// files whose names stand empty. Problems are ignored: what cannot be cleaned stays as it was.
void RecoverReplacements(const std::string& folder);

class TFileReplacement {
 public:
  TFileReplacement() = default;
  // Removes the work folder and whatever is in it unless Commit ran.
  ~TFileReplacement();
  TFileReplacement(const TFileReplacement&) = delete;
  TFileReplacement& operator=(const TFileReplacement&) = delete;

  // Cleans up the file's folder (RecoverReplacements); then, when something other than a
  // folder exists under the name, makes a work folder beside it. WritePath() is where the new
  // file is to be written: in the work folder, or the name itself when there is nothing to
  // replace. 0 or the errno of the failure.
  int Begin(const std::string& path);
  const std::string& WritePath() const { return writePath_; }
  bool Replacing() const { return work_.Valid(); }

  // The new file is complete: it takes the name in one rename. 0 (also when nothing was being
  // replaced, or the writer made no new file: the old one then stays) or the errno of the
  // failure, the old file then still in place.
  int Commit();

 private:
  void RemoveWorkFolder();

  TFileHandle parent_;    // the folder holding the file (O_PATH)
  std::string name_;      // the file's name in it
  TFileHandle work_;      // the work folder, locked
  std::string workName_;  // its name in the parent
  std::string writePath_;
};

}  // namespace platform

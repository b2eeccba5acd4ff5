// Keeps an existing file out of the way while a replacement is written under its name: the
// old file is renamed to a hidden temporary name in the same folder (so the rename never
// copies), deleted once the replacement is complete and put back otherwise.
#pragma once

#include <string>

namespace platform {

class TSetAsideFile {
 public:
  TSetAsideFile() = default;
  // Puts the old file back unless Discard ran.
  ~TSetAsideFile() { Restore(); }
  TSetAsideFile(const TSetAsideFile&) = delete;
  TSetAsideFile& operator=(const TSetAsideFile&) = delete;

  // Moves the file aside when something other than a folder exists under the name. Returns 0
  // (also when there is nothing to move) or the errno of the failure.
  int SetAside(const std::string& path);
  // Whether an old file is being kept aside.
  bool Active() const { return !asideName_.empty(); }
  const std::string& AsideName() const { return asideName_; }
  // The replacement is complete: deletes the old file. False when it could not be deleted.
  bool Discard();
  // Puts the old file back, replacing whatever now stands under its name.
  bool Restore();

 private:
  std::string path_;
  std::string asideName_;
};

}  // namespace platform

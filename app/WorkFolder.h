// A playlist's work folder: a private folder of its own under the temporary folder, made for
// one pack and removed with all it holds when the pack is over, however it ends.
#pragma once

#include <string>

namespace app {

class TWorkFolder {
 public:
  // Makes the folder in parent (made first when missing). Check Valid().
  explicit TWorkFolder(const std::string& parent);
  ~TWorkFolder();
  TWorkFolder(const TWorkFolder&) = delete;
  TWorkFolder& operator=(const TWorkFolder&) = delete;

  bool Valid() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  // Why the folder could not be made: the place tried and the system's reason.
  const std::string& Error() const { return error_; }

 private:
  std::string path_;
  std::string error_;
};

}  // namespace app

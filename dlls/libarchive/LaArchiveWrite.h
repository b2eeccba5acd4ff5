// Writing a whole archive: the members kept from an existing one (copied as they are), then the
// files added, into a temporary file beside the archive that replaces it only when complete. A
// failure anywhere leaves the old archive (or no archive) as it was.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dlls/common/FileUtil.h"
#include "dlls/libarchive/LaWriter.h"

namespace dlls::la {

struct TArchiveWrite {
  TWriteFormat Format;
  TLaSource* Existing = nullptr;                  // the archive being changed, if any
  std::function<bool(const TMember&)> Keep;       // which of its members stay
  const std::vector<TPackItem>* Items = nullptr;  // files to add, in order
  std::function<bool(const std::string&, std::uint64_t)> Cancelled;  // per member written
};

// The temporary file must have been made beside the archive (so that it can be left out of the
// files packed); it is committed over the archive on success.
TResult WriteArchive(const std::string& archivePath, TTempFile& temp, const TArchiveWrite& write);

// The files never packed into an archive: its temporary file and the archive itself (when it
// exists), wherever the names lead.
std::vector<TFileIdentity> NeverPacked(const std::string& archivePath, const TTempFile& temp);

}  // namespace dlls::la

// Changes to an existing archive, through libzip: delete members, freshen or update them from
// their files, add files. libzip writes the result to a temporary file beside the archive and
// renames it into place, so a failure leaves the archive as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dlls/common/PackList.h"
#include "dlls/common/Progress.h"
#include "dlls/common/Report.h"

namespace dlls {

// Deletes the members the names (escaped; literal or wildcards) select.
std::int32_t DeleteMembers(const std::string& archivePath, const std::vector<std::string>& names,
                           const TProgress& progress, TReport& report);

enum class TEditMode {
  Add,      // add every item, replacing members of the same name
  Update,   // add new items, replace members whose file is newer
  Freshen,  // replace members whose file is newer; add nothing
};

std::int32_t EditArchive(const std::string& archivePath, const std::vector<TPackItem>& items,
                         TEditMode mode, int level, const TProgress& progress, TReport& report);

}  // namespace dlls

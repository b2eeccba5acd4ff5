// Extraction below a destination folder: every path is checked before anything is written,
// nothing is written through a link, each file goes to a temporary file that is renamed into
// place when complete, and existing files are replaced only when asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dlls/common/Progress.h"
#include "dlls/common/Report.h"
#include "dlls/common/ZipReader.h"

namespace dlls {

struct TExtractOptions {
  bool Overwrite = false;  // -o
  bool JunkPaths = false;  // -j
};

std::int32_t ExtractMembers(const TZipReader& reader,
                            const std::vector<const TMemberEntry*>& members,
                            const std::string& destination, const TExtractOptions& options,
                            const TProgress& progress, TReport& report);

}  // namespace dlls

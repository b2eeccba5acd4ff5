// -A: a self-extractor is a stub followed by an archive whose offsets still count from the
// archive's own start. Adjusting adds the stub's length to every offset, so that ordinary
// readers find the members from the start of the whole file.
#pragma once

#include <cstdint>
#include <string>

#include "dlls/common/Report.h"

namespace dlls {

[[nodiscard]] std::int32_t AdjustSelfExtractor(const std::string& path, TReport& report);

}  // namespace dlls

// The Zip command entry: parses the command line and runs pack, delete, freshen, update or the
// self-extractor adjustment.
#pragma once

#include <cstdint>

#include "dlls/common/Result.h"

namespace dlls {

std::int32_t RunZipCommand(HWND window, const char* commandLine, char* output,
                           std::uint32_t outputSize);

}  // namespace dlls

// The UnZip command entry: extract (-x, the default), list (-l, -v) and test (-t).
#pragma once

#include <cstdint>

#include "dlls/common/Result.h"

namespace dlls {

std::int32_t RunUnZipCommand(HWND window, const char* commandLine, char* output,
                             std::uint32_t outputSize);

}  // namespace dlls

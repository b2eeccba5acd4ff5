// UNLHA32.DLL's command entry: the LHA back-end's command lines.
#pragma once

#include <cstdint>

#include "dlls/common/Result.h"

namespace dlls {

std::int32_t RunUnlhaCommand(HWND window, const char* commandLine, char* output,
                             std::uint32_t outputSize);

}  // namespace dlls

// UNARJ32J.DLL's command entry: the LHA back-end's command lines on ARJ archives, read only.
#pragma once

#include <cstdint>

#include "dlls/common/Result.h"

namespace dlls {

std::int32_t RunUnarjCommand(HWND window, const char* commandLine, char* output,
                             std::uint32_t outputSize);

}  // namespace dlls

// Result codes as the libraries return them, and the mapping of system errors onto them.
#pragma once

#include <cstdint>

#include "archiver/backends/ArchiverDllApi.h"

namespace dlls {

using namespace archiver::dllapi;  // NOLINT: the contract's names are this module's vocabulary

// A write failure: ENOSPC and EDQUOT are a full disk, anything else a file that cannot be written.
std::int32_t WriteErrorResult(int error);

}  // namespace dlls

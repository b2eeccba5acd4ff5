// UNLHA32.DLL's writing commands: "a" adds files (replacing members of the same name), "u"
// adds new files and replaces members older than their file, "f" only replaces older members,
// "d" deletes members. The archive is rewritten into a temporary file beside it (kept members
// copied unchanged, files written by our writer) and renamed over it only when complete.
#pragma once

#include <cstdint>

#include "dlls/common/CommandLine.h"
#include "dlls/common/Progress.h"
#include "dlls/common/Report.h"

namespace dlls {

std::int32_t RunLhaUpdate(const TCommandLine& command, const TProgress& progress, TReport& report);

}  // namespace dlls

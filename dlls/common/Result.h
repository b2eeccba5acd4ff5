// Result codes as the libraries return them, a result with the line that reports it, and the
// mapping of system errors onto them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archiver/backends/ArchiverDllApi.h"

namespace dlls {

using namespace archiver::dllapi;  // NOLINT: the contract's names are this module's vocabulary

// A write failure: ENOSPC and EDQUOT are a full disk, anything else a file that cannot be written.
[[nodiscard]] std::int32_t WriteErrorResult(int error);

// A result code with the line that reports it (none for success).
struct [[nodiscard]] TResult {
  std::int32_t Code = kResultOk;
  std::string Message;

  bool Ok() const { return Code == kResultOk; }
};

// A failure with the system error's text: "what: text".
TResult SystemFailure(std::int32_t code, std::string_view what, int error);
// A write failure (code as WriteErrorResult) with the system error's text.
TResult WriteFailure(std::string_view what, int error);

}  // namespace dlls

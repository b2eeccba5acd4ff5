// Cabinets written with libgcab: every file in one MSZIP folder, the names as given (UTF-8,
// marked so). Cabinets hold at most 65,535 files and 2 GiB: larger sets are refused before
// anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dlls/common/PackList.h"
#include "dlls/common/Progress.h"
#include "dlls/common/Result.h"

namespace dlls::cab {

inline constexpr std::size_t kMaxFiles = 65535;
inline constexpr std::uint64_t kMaxBytes = 0x7FFFFFFF;

// kResultOk when the files fit a cabinet; kErrorTooLarge with the reason when they do not.
[[nodiscard]] TResult CheckLimits(const std::vector<TPackItem>& files);

// Writes the files (folders and links are left to the caller) into the open file fd.
[[nodiscard]] TResult WriteCabinet(int fd, const std::vector<TPackItem>& files,
                                   const TProgress& progress, const std::string& archive);

}  // namespace dlls::cab

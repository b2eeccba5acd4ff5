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

// A member of the cabinet being added to, carried over with its data.
struct TKeptFile {
  std::string Name;  // as the cabinet stores it (UTF-8)
  std::string Data;
  std::uint16_t DosDate = 0x21;
  std::uint16_t DosTime = 0;
  std::uint16_t Attributes = 0;
};

// kResultOk when the members fit a cabinet; kErrorTooLarge with the reason when they do not.
[[nodiscard]] TResult CheckLimits(const std::vector<TPackItem>& files,
                                  const std::vector<TKeptFile>& kept = {});

// Writes the kept members, then the files (folders and links are left to the caller), into the
// open file fd.
[[nodiscard]] TResult WriteCabinet(int fd, const std::vector<TKeptFile>& kept,
                                   const std::vector<TPackItem>& files, const TProgress& progress,
                                   const std::string& archive);

}  // namespace dlls::cab

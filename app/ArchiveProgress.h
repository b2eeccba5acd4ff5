// How far the archive being written is, in bytes, from the archiver library's progress reports:
// each member's begin report names it and gives its size, the reports within a member the bytes
// of it done. The library reports on the thread that packs; the window reads on its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "archiver/backends/ArchiverDllApi.h"

namespace app {

class TArchiveProgress {
 public:
  using TClock = std::chrono::steady_clock;

  struct TSnapshot {
    std::uint64_t Done = 0;
    std::uint64_t Total = 0;
    std::string File;                          // the member being packed, as the library named it
    std::optional<std::chrono::seconds> Left;  // only once the pack has run a while
  };

  // A new archive of totalBytes (the sizes of the files listed for it).
  void Start(std::uint64_t totalBytes, TClock::time_point now = TClock::now());
  // One report of the library (a "wm_arcextract" state and its record).
  void Report(std::int32_t state, const archiver::dllapi::TExtractingInfoEx& info);
  TSnapshot Snapshot(TClock::time_point now = TClock::now()) const;

  // Packs shorter than this show no time left: the estimate would only flicker.
  static constexpr std::chrono::seconds kEstimateAfter{3};

 private:
  mutable std::mutex mutex_;
  std::uint64_t total_ = 0;
  std::uint64_t finished_ = 0;  // the bytes of the members before the current one
  std::uint64_t currentSize_ = 0;
  std::uint64_t done_ = 0;
  std::string file_;
  TClock::time_point started_{};
};

}  // namespace app

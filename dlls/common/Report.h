// The report text a command leaves in the caller's output buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "dlls/common/Result.h"

namespace dlls {

class TReport {
 public:
  explicit TReport(bool quiet = false) : quiet_(quiet) {}
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  // Progress lines, left out with -q.
  void Info(std::string_view line);
  // Errors and warnings, always reported.
  void Error(std::string_view line);
  // Reports the result's line (if it has one) as an error and gives back its code.
  std::int32_t Fail(const TResult& result);
  const std::string& Text() const { return text_; }
  // Copies the text into the buffer, cut to its size at a whole character and NUL-terminated.
  void CopyTo(char* buffer, std::uint32_t size) const;

 private:
  std::string text_;
  bool quiet_;
};

// Runs one command entry: whatever the command throws becomes a result code (a library must
// never let an exception reach its caller), and the report lands in the caller's buffer.
std::int32_t RunReportingCommand(const std::function<std::int32_t(TReport&)>& command, char* output,
                                 std::uint32_t outputSize);

}  // namespace dlls

/*
 * Gathers a command's report lines in one string and copies them into the caller's buffer.
 * RunReportingCommand runs the command with a fresh report and turns any exception into a result
 * code. It copies the text last, so lines added before a throw still reach the buffer.
 */
#include "dlls/common/Report.h"

#include <new>

#include "archiver/backends/ArchiverDllApi.h"
#include "dlls/common/Progress.h"

namespace dlls {

void TReport::Info(std::string_view line) {
  if (quiet_) return;
  text_.append(line);
  text_ += '\n';
}

void TReport::Error(std::string_view line) {
  text_.append(line);
  text_ += '\n';
}

std::int32_t TReport::Fail(const TResult& result) {
  if (!result.Message.empty()) Error(result.Message);
  return result.Code;
}

void TReport::CopyTo(char* buffer, std::uint32_t size) const {
  // A null buffer or a size of 0 leaves the caller's memory untouched.
  if (buffer == nullptr || size == 0) return;
  CopyField(buffer, size, text_);
}

std::int32_t RunReportingCommand(const std::function<std::int32_t(TReport&)>& command, char* output,
                                 std::uint32_t outputSize) {
  using namespace archiver::dllapi;
  TReport report;
  std::int32_t result = kErrorInternal;
  try {
    result = command(report);
  } catch (const std::bad_alloc&) {
    result = kErrorOutOfMemory;
  } catch (...) {
    result = kErrorInternal;
  }
  try {
    report.CopyTo(output, outputSize);
  } catch (...) {
  }
  return result;
}

}  // namespace dlls

/*
 * Runs LHA-style command lines against ARJ archives. The line is parsed by the LHA reader, and
 * words that would change the archive are refused. Reading words go to the shared LHA reading
 * command together with kArjReadingLibrary. RunReportingCommand receives the caller's output
 * buffer and its size.
 */
#include "dlls/unarj32j/UnarjCommand.h"

#include <string_view>

#include "dlls/lha/LhaSwitches.h"
#include "dlls/lha/ReadCommands.h"
#include "dlls/unarj32j/ArjSource.h"

namespace dlls {
namespace {

constexpr std::string_view kTool = "unarj";

std::int32_t Run(HWND window, const char* commandLine, TReport& report) {
  TCommandLine command;
  // Any parse failure gives kErrorCommandLine.
  if (!lha::ReadLhaCommand(commandLine, kTool, command, report)) return kErrorCommandLine;
  if (!lha::IsReadingWord(command.Word)) {
    report.Error(std::string(kTool) + ": ARJ archives are read only; cannot do \"" + command.Word +
                 "\"");
    return kErrorNotSupported;
  }
  return lha::RunReadingCommand(command, kArjReadingLibrary, kTool, window, report);
}

}  // namespace

std::int32_t RunUnarjCommand(HWND window, const char* commandLine, char* output,
                             std::uint32_t outputSize) {
  // Run's code is what RunReportingCommand is given as the command's result.
  return RunReportingCommand([&](TReport& report) { return Run(window, commandLine, report); },
                             output, outputSize);
}

}  // namespace dlls

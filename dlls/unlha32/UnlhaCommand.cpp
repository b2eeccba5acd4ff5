/*
 * Run parses the line with ReadLhaCommand and refuses "s" and "m". It hands the writing words to
 * RunLhaUpdate with a progress window and every reading word to the shared LHA reading commands.
 * RunUnlhaCommand runs it inside RunReportingCommand with the caller's output buffer.
 */
#include "dlls/unlha32/UnlhaCommand.h"

#include <string_view>

#include "dlls/lha/LhaSwitches.h"
#include "dlls/lha/ReadCommands.h"
#include "dlls/unlha32/LhaSource.h"
#include "dlls/unlha32/LhaUpdate.h"

namespace dlls {
namespace {

constexpr std::string_view kTool = "unlha";

std::int32_t Run(HWND window, const char* commandLine, TReport& report) {
  TCommandLine command;
  if (!lha::ReadLhaCommand(commandLine, kTool, command, report)) return kErrorCommandLine;
  if (command.Word == "s" || command.Word == "m") {
    report.Error(std::string(kTool) + ": cannot do \"" + command.Word +
                 "\" (self-extracting archives and moving files are not supported)");
    return kErrorNotSupported;
  }
  if (!lha::IsReadingWord(command.Word)) {
    // An owner window set through the owner-window entries takes precedence over the window passed
    // in.
    const TProgress progress(OwnerWindow() != nullptr ? OwnerWindow() : window);
    const std::int32_t result = RunLhaUpdate(command, progress, report);
    // End is called whether the update succeeded or failed.
    progress.End();
    return result;
  }
  return lha::RunReadingCommand(command, kLhaReadingLibrary, kTool, window, report);
}

}  // namespace

std::int32_t RunUnlhaCommand(HWND window, const char* commandLine, char* output,
                             std::uint32_t outputSize) {
  return RunReportingCommand([&](TReport& report) { return Run(window, commandLine, report); },
                             output, outputSize);
}

}  // namespace dlls

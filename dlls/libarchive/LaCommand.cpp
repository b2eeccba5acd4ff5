#include "dlls/libarchive/LaCommand.h"

#include "dlls/common/FileUtil.h"

namespace dlls::la {

std::int32_t RunCommand(HWND window, const char* line, char* output, std::uint32_t outputSize,
                        const TCommandSyntax& syntax, std::string_view tool,
                        const TCommandBody& body) {
  return RunReportingCommand(
      [&](TReport& report) -> std::int32_t {
        if (line == nullptr) return kErrorCommandLine;
        TCommandLine command;
        std::string error;
        if (!ParseCommand(line, syntax, command, error)) {
          report.Error(std::string(tool) + ": " + error);
          return kErrorCommandLine;
        }
        const TProgress progress(OwnerWindow() != nullptr ? OwnerWindow() : window);
        const std::int32_t result = body(command, progress, report);
        progress.End();
        return result;
      },
      output, outputSize);
}

std::unique_ptr<TLaSource> OpenForCommand(std::vector<std::string> volumes, TFormats formats,
                                          TReport& report, std::int32_t& result,
                                          std::string_view tool) {
  TResult opened;
  std::unique_ptr<TLaSource> source = TLaSource::Open(std::move(volumes), formats, opened);
  if (!source) result = report.Fail({opened.Code, std::string(tool) + ": " + opened.Message});
  return source;
}

std::unique_ptr<TMemberSource> OpenSource(std::vector<std::string> volumes, TFormats formats,
                                          std::int32_t& result) {
  TResult opened;
  std::unique_ptr<TLaSource> source = TLaSource::Open(std::move(volumes), formats, opened);
  result = opened.Code;
  return source;
}

std::int32_t Extract(TLaSource& source, const TExtraction& extraction, const TProgress& progress,
                     TReport& report) {
  const std::string_view tool = extraction.Options.Tool;
  std::vector<const TMember*> selected;
  const std::int32_t selection = SelectMembers(*extraction.Library, source.Members(),
                                               extraction.Names, tool, selected, report);
  std::vector<const TMember*> members;
  for (const TMember* member : selected) {
    std::string relative;
    const TMemberPath path = SafeRelativePath(member->Name, extraction.Options.JunkPaths, relative);
    const std::string target =
        extraction.Destination.empty() || extraction.Destination.ends_with('/')
            ? extraction.Destination + relative
            : extraction.Destination + "/" + relative;
    // Unsafe names go on to the extractor, which refuses them.
    if (path == TMemberPath::Safe && extraction.Leave && extraction.Leave(*member, target))
      continue;
    members.push_back(member);
  }
  if (!MakeFolders(extraction.Destination)) {
    report.Error(std::string(tool) + ": cannot create the folder " + extraction.Destination);
    return kErrorCannotWrite;
  }
  const std::int32_t result =
      ExtractMembers(source, members, extraction.Destination, extraction.Options, progress, report);
  return result != kResultOk ? result : selection;
}

}  // namespace dlls::la

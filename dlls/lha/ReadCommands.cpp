/*
 * Runs the LHA-style reading commands over a member source that the library opens. Members are
 * chosen by the command's names, and any that a "-jx" pattern matches are dropped. The rest are
 * then listed, checked or extracted. Listing writes DOS-style columns and a totals line through
 * the report. Checking reports each member as OK or with its failure. Extraction creates the
 * destination first and replaces existing files only when the "c" or "m" switch is above zero. The
 * code returned is the action's failure when it has one, and otherwise the selection's.
 */
#include "dlls/lha/ReadCommands.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "dlls/common/Extractor.h"
#include "dlls/common/FileUtil.h"
#include "dlls/common/NameMatch.h"
#include "dlls/common/Progress.h"
#include "dlls/lha/LhaSwitches.h"

namespace dlls::lha {
namespace {

// Writes a header line, one line per member and a line with the summed original and packed sizes
// and the member count.
void List(const std::vector<const TMember*>& members, TReport& report) {
  report.Error("    Original   Packed  Ratio   Date     Time   Attr  Method   Name");
  std::uint64_t total = 0, totalPacked = 0;
  for (const TMember* member : members) {
    char line[160];
    // Ratio() is divided by 10 for the one-decimal column, so a Ratio of 625 prints as 62.5%. The
    // DOS date holds years since 1980 from bit 9 up, the month in bits 5–8 and the day in bits
    // 0–4. The time holds the hour from bit 11 up and minutes in bits 5–10.
    std::snprintf(line, sizeof(line),
                  "%12" PRIu64 " %8" PRIu64 " %5.1f%%  %04d-%02d-%02d %02d:%02d  %s  %-7s  ",
                  member->Size, member->CompressedSize, member->Ratio() / 10.0,
                  1980 + (member->DosDate >> 9), (member->DosDate >> 5) & 15, member->DosDate & 31,
                  member->DosTime >> 11, (member->DosTime >> 5) & 63,
                  AttributeText(member->DosAttributes).c_str(), member->Method.c_str());
    report.Error(std::string(line) + member->Name);
    total += member->Size;
    totalPacked += member->CompressedSize;
  }
  char line[96];
  std::snprintf(line, sizeof(line), "%12" PRIu64 " %8" PRIu64 "  %zu files", total, totalPacked,
                members.size());
  report.Error(line);
}

// Reports each member's check as it finishes, as "name  OK" or as the tool-prefixed description of
// its result code, and returns CheckMembers's overall code.
std::int32_t Check(TMemberSource& source, const std::vector<const TMember*>& members,
                   std::string_view tool, const TProgress& progress, TReport& report) {
  return CheckMembers(source, members, progress, [&](const TMember& member, std::int32_t result) {
    if (result == kResultOk) {
      report.Info(member.Name + "  OK");
    } else {
      report.Error(std::string(tool) + ": " + member.Name + ": " + DescribeResult(result));
    }
  });
}

}  // namespace

bool IsReadingWord(std::string_view word) {
  return word == "x" || word == "e" || word == "l" || word == "v" || word == "t";
}

std::int32_t RunReadingCommand(const TCommandLine& command, const TReadingLibrary& library,
                               std::string_view tool, HWND window, TReport& report) {
  std::int32_t opened = kResultOk;
  const std::unique_ptr<TMemberSource> archive = library.Open(command.Archive, opened);
  if (!archive) {
    report.Error(std::string(tool) + ": cannot open " + command.Archive + ": " +
                 DescribeResult(opened));
    return opened;
  }
  TMemberSource& source = *archive;
  std::vector<const TMember*> members;
  const std::int32_t selection =
      SelectMembers(library, source.Members(), command.Names, tool, members, report);
  // An empty pattern excludes nothing, so "-jx" given without a value leaves the selection as it
  // was.
  const std::vector<std::string> excluded = command.List("jx");
  std::erase_if(members, [&](const TMember* member) {
    return std::any_of(excluded.begin(), excluded.end(), [&](const std::string& pattern) {
      return !pattern.empty() && NameSelects(library, pattern, member->Name);
    });
  });
  if (command.Word == "l" || command.Word == "v") {
    List(members, report);
    // A listing returns the selection's code, since nothing is read or written.
    return selection;
  }
  // The progress window belongs to the owner window when one is set, and otherwise to the caller's
  // window.
  const TProgress progress(OwnerWindow() != nullptr ? OwnerWindow() : window);
  std::int32_t result = kResultOk;
  if (command.Word == "t") {
    result = Check(source, members, tool, progress, report);
  } else {
    // With no base folder, members go below the current directory.
    const std::string destination = command.BaseFolder.empty() ? "." : command.BaseFolder;
    if (!MakeFolders(destination)) {
      report.Error(std::string(tool) + ": cannot create the folder " + destination);
      return kErrorCannotWrite;
    }
    TExtractOptions options;
    // Either switch above zero turns prompting off, so existing files are replaced; with neither,
    // they are refused.
    const bool noQuestions = SwitchNumber(command, "c", 0) > 0 || SwitchNumber(command, "m", 0) > 0;
    options.Overwrite = noQuestions ? TOverwrite::Replace : TOverwrite::Refuse;
    // "e" drops the members' folders and "x" keeps them.
    options.JunkPaths = command.Word == "e";
    options.Tool = tool;
    options.DoneVerb = "Extracting";
    result = ExtractMembers(source, members, destination, options, progress, report);
  }
  progress.End();
  // An extraction or check failure wins. Otherwise a selection problem, such as a name that
  // matched nothing, is what the caller sees.
  return result != kResultOk ? result : selection;
}

}  // namespace dlls::lha

/*
 * Runs one UnZip command line: it parses the archive, names and switches, opens the archive,
 * selects the named members and then lists, tests or extracts them, sending every message through
 * a TReport. The selection result is kept apart from the action's result and is returned only when
 * the action succeeds.
 */
#include "dlls/unzip32/UnZipCommand.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "dlls/common/ArchiveEntries.h"
#include "dlls/common/CommandLine.h"
#include "dlls/common/Extractor.h"
#include "dlls/common/FileUtil.h"
#include "dlls/common/NameMatch.h"
#include "dlls/common/Progress.h"
#include "dlls/common/Report.h"
#include "dlls/zip/ZipLibrary.h"
#include "dlls/zip/ZipReader.h"

namespace dlls {
namespace {

// Unpacks the DOS bit fields: the year counts from 1980 in bits 9-15 of the date, the month is in
// bits 5-8 and the day in bits 0-4; the hour is in bits 11-15 of the time and the minute in bits
// 5-10, with seconds dropped. For example, a time of 0x6000 prints as 12:00.
std::string FormatDate(const TMember& member) {
  char text[32];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d", 1980 + (member.DosDate >> 9),
                (member.DosDate >> 5) & 15, member.DosDate & 31, member.DosTime >> 11,
                (member.DosTime >> 5) & 63);
  return text;
}

// The verbose percentage is the space saved, derived from Ratio's per-mille value: a member
// compressed to 250 per mille prints (1000 - 250) / 10 = 75%. A member without a CRC prints eight
// zeros.
void List(const std::vector<const TMember*>& members, bool verbose, TReport& report) {
  std::uint64_t total = 0;
  std::uint64_t totalCompressed = 0;
  report.Error(verbose ? " Length   Method    Size  Cmpr    Date    Time   CRC-32   Name"
                       : "  Length      Date    Time    Name");
  for (const TMember* member : members) {
    char line[128];
    if (verbose) {
      std::snprintf(line, sizeof(line),
                    "%9" PRIu64 "  %-7s %9" PRIu64 " %3u%%  %s  %08" PRIx32 "  ", member->Size,
                    member->Method.c_str(), member->CompressedSize,
                    static_cast<unsigned>((1000 - member->Ratio()) / 10),
                    FormatDate(*member).c_str(), member->Crc.value_or(0));
    } else {
      std::snprintf(line, sizeof(line), "%9" PRIu64 "  %s   ", member->Size,
                    FormatDate(*member).c_str());
    }
    report.Error(std::string(line) + member->Name);
    total += member->Size;
    totalCompressed += member->CompressedSize;
  }
  char line[128];
  std::snprintf(line, sizeof(line), "%9" PRIu64 "  %9" PRIu64 "  %zu files", total, totalCompressed,
                members.size());
  report.Error(line);
}

// Each member's outcome is printed from the CheckMembers callback as it arrives, and the closing
// line appears only when no member failed.
std::int32_t Test(TMemberSource& source, const std::vector<const TMember*>& members,
                  const TProgress& progress, TReport& report) {
  const std::int32_t firstError =
      CheckMembers(source, members, progress, [&](const TMember& member, std::int32_t result) {
        if (result == kResultOk) {
          report.Info("    testing: " + member.Name + "   OK");
        } else {
          report.Error("    testing: " + member.Name + "   failed");
        }
      });
  if (firstError == kResultOk) report.Info("No errors detected.");
  return firstError;
}

std::int32_t Run(HWND window, const char* commandLine, TReport& report) {
  if (commandLine == nullptr) return kErrorCommandLine;
  TCommandLine command;
  std::string error;
  if (!ParseCommandLine(commandLine, TBaseFolder::Detect, command, error)) {
    report.Error("unzip: " + error);
    return kErrorCommandLine;
  }
  TSwitchSet switches;
  // Only these switch letters and --i are accepted; any other switch is a command-line error.
  if (!ParseSwitches(command.Switches, "xeltvojqna", {"--i"}, switches, error)) {
    report.Error("unzip: " + error);
    return kErrorCommandLine;
  }
  // Quiet is set before the archive is opened, so every later message is reported under that
  // setting.
  report.SetQuiet(switches.Has('q'));
  std::int32_t result = kResultOk;
  // A failed open returns no reader and leaves the reason in result, which becomes the command's
  // return value.
  const std::unique_ptr<TZipReader> reader = TZipReader::Open(command.Archive, result);
  if (!reader) {
    report.Error("unzip: cannot open " + command.Archive + ": " + DescribeResult(result));
    return result;
  }
  std::vector<const TMember*> members;
  const std::int32_t selection =
      SelectMembers(kZipReadingLibrary, reader->Members(), command.Names, "unzip", members, report);
  // The progress window belongs to OwnerWindow when one is set, otherwise to the caller's window.
  const TProgress progress(OwnerWindow() != nullptr ? OwnerWindow() : window);
  // Listing wins over -t and over extraction, and returns only the selection's result.
  if (switches.Has('l') || switches.Has('v')) {
    List(members, switches.Has('v'), report);
    return selection;
  }
  if (switches.Has('t')) {
    result = Test(*reader, members, progress, report);
  } else {
    if (!MakeFolders(command.BaseFolder)) {
      report.Error("unzip: cannot create the folder " + command.BaseFolder);
      return kErrorCannotWrite;
    }
    TExtractOptions options;
    options.Overwrite = switches.Has('o') ? TOverwrite::Replace : TOverwrite::Refuse;
    options.JunkPaths = switches.Has('j');
    options.Tool = "unzip";
    options.DoneVerb = "inflating";
    result = ExtractMembers(*reader, members, command.BaseFolder, options, progress, report);
  }
  progress.End();
  // An error from testing or extraction takes precedence over the selection's result.
  return result != kResultOk ? result : selection;
}

}  // namespace

// Run gets its TReport from RunReportingCommand; the output buffer and its size are passed to
// RunReportingCommand unchanged.
std::int32_t RunUnZipCommand(HWND window, const char* commandLine, char* output,
                             std::uint32_t outputSize) {
  return RunReportingCommand([&](TReport& report) { return Run(window, commandLine, report); },
                             output, outputSize);
}

}  // namespace dlls

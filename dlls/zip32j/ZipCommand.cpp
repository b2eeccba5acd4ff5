#include "dlls/zip32j/ZipCommand.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "dlls/common/CommandLine.h"
#include "dlls/common/FileUtil.h"
#include "dlls/common/PackList.h"
#include "dlls/common/Progress.h"
#include "dlls/common/Report.h"
#include "dlls/zip/ZipFormat.h"
#include "dlls/zip32j/SfxAdjust.h"
#include "dlls/zip32j/ZipEdit.h"
#include "dlls/zip32j/ZipWriter.h"

namespace dlls {
namespace {

constexpr int kDefaultLevel = 6;

// The component gives its progress window to UNZIP32.DLL only (SetOwnerWindowEx is looked up
// there), so the pack reports to the window UNZIP32.DLL holds when it is loaded, else to the
// window the command was given.
HWND ProgressWindow(HWND commandWindow) {
  void* unzip = ::dlopen("UNZIP32.DLL", RTLD_LAZY | RTLD_NOLOAD);
  if (unzip != nullptr) {
    using TOwnerQuery = HWND (*)();
    auto query = reinterpret_cast<TOwnerQuery>(::dlsym(unzip, "MupakUnZipOwnerWindow"));
    HWND owner = query != nullptr ? query() : nullptr;
    ::dlclose(unzip);
    if (owner != nullptr) return owner;
  }
  return commandWindow;
}

// ZIP records hold names of up to 0xFFFF bytes, counted as stored (UTF-8 where flagged).
std::string ZipNameRefusal(const std::string& name) {
  bool utf8 = false;
  return ArchiveNameFromAnsi(name, utf8).size() > 0xFFFF ? "name too long for a ZIP archive"
                                                         : std::string();
}

bool IsAdjustCommand(std::string_view line, std::string& path) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (!line.starts_with("-A") || line.size() < 3 || (line[2] != ' ' && line[2] != '\t'))
    return false;
  line.remove_prefix(3);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' ||
                           line.back() == '\n')) {
    line.remove_suffix(1);
  }
  // The name follows unquoted and may hold blanks; quotes are removed if someone added them.
  if (line.size() >= 2 && line.front() == '"' && line.back() == '"')
    line = line.substr(1, line.size() - 2);
  path.assign(line);
  return true;
}

// -o: the archive gets the time of its newest member.
void SetArchiveTimeToNewest(const std::string& archive, const std::vector<TPackItem>& items) {
  timespec newest{0, 0};
  for (const TPackItem& item : items) {
    if (item.Stat.st_mtim.tv_sec > newest.tv_sec) newest = item.Stat.st_mtim;
  }
  if (newest.tv_sec == 0) return;
  const timespec times[2] = {newest, newest};
  ::utimensat(AT_FDCWD, archive.c_str(), times, 0);
}

// The temporary file a new archive is written into, made before the names are resolved so
// that it can be left out of them; temporary files of killed runs in that folder go first.
std::int32_t CreateTemporaryArchive(const std::string& archive, std::optional<TTempFile>& temp,
                                    TReport& report) {
  TTempFile::RemoveStale(FolderOf(archive));
  temp.emplace(archive);
  if (temp->Valid()) return kResultOk;
  return report.Fail(
      WriteFailure("zip error: cannot create the archive " + archive, temp->Error()));
}

// The names are dropped once resolved, and the report keeps only what the caller's output area
// can show: with hundreds of thousands of files both would be held for nothing while packing.
std::int32_t RunParsed(TCommandLine& command, const TSwitchSet& switches, const TProgress& progress,
                       std::size_t reportLimit, TReport& report) {
  const int level = switches.Level() >= 0 ? switches.Level() : kDefaultLevel;
  if (switches.Has('d')) {
    if (command.Names.empty()) {
      report.Error("zip error: nothing to delete");
      return kErrorNoFiles;
    }
    // Delete takes member names: a last name ending with "/" is a folder member, not a base.
    std::vector<std::string> names = command.Names;
    if (!command.BaseFolder.empty()) names.insert(names.begin(), command.BaseFolder);
    return DeleteMembers(command.Archive, names, progress, report);
  }
  TPackListOptions listOptions;
  listOptions.Recurse = switches.Has('r');
  listOptions.JunkPaths = switches.Has('j');
  listOptions.NoDirectories = switches.Has('D');
  listOptions.Hidden = switches.Has('S');
  listOptions.ErrorPrefix = "zip error: ";
  listOptions.NameRefusal = &ZipNameRefusal;
  // The archive and its temporary file may lie inside the folder being packed: never members.
  struct stat existing {};
  const bool exists = ::stat(command.Archive.c_str(), &existing) == 0;
  if (exists) listOptions.Exclude.push_back({existing.st_dev, existing.st_ino});
  const bool edit = switches.Has('f') || exists;
  std::optional<TTempFile> temp;
  if (!edit) {
    if (const std::int32_t result = CreateTemporaryArchive(command.Archive, temp, report);
        result != kResultOk) {
      return result;
    }
    struct stat own {};
    if (::fstat(temp->Fd(), &own) == 0) listOptions.Exclude.push_back({own.st_dev, own.st_ino});
  }
  std::vector<TPackItem> items;
  std::vector<std::string> skipped;
  if (const std::int32_t result = ResolvePackList(command.BaseFolder, std::move(command.Names),
                                                  listOptions, items, skipped, report);
      result != kResultOk) {
    return result;
  }
  std::vector<std::string>().swap(command.Names);
  std::int32_t result = kResultOk;
  if (edit) {
    if (!exists) {
      report.Error("zip error: archive not found: " + command.Archive);
      return kErrorFileOpen;
    }
    const TEditMode mode = switches.Has('f')   ? TEditMode::Freshen
                           : switches.Has('u') ? TEditMode::Update
                                               : TEditMode::Add;
    result = EditArchive(command.Archive, items, mode, level, progress, report);
  } else {
    if (items.empty()) {
      report.Error("zip error: nothing to do");
      return kErrorNoFiles;
    }
    TWriteOptions writeOptions;
    writeOptions.Level = level;
    result = WriteNewArchive(command.Archive, *temp, items, writeOptions, progress, report);
    if (result == kResultOk) {
      for (const TPackItem& item : items) {
        if (report.Text().size() >= reportLimit) break;
        report.Info("  adding: " + item.ArchiveName);
      }
    }
  }
  if (result == kResultOk) {
    for (const std::string& path : skipped) {
      report.Error("zip warning: skipped special file " + path + " (not a regular file)");
    }
  }
  if (result == kResultOk && switches.Has('o')) SetArchiveTimeToNewest(command.Archive, items);
  return result;
}

std::int32_t Run(HWND window, const char* commandLine, std::size_t reportLimit, TReport& report) {
  if (commandLine == nullptr) return kErrorCommandLine;
  const TProgress progress(ProgressWindow(window));
  std::string adjustPath;
  if (IsAdjustCommand(commandLine, adjustPath)) return AdjustSelfExtractor(adjustPath, report);
  TCommandLine command;
  std::string error;
  if (!ParseCommandLine(commandLine, TBaseFolder::Detect, command, error)) {
    report.Error("zip error: " + error);
    return kErrorCommandLine;
  }
  TSwitchSet switches;
  if (!ParseSwitches(command.Switches, "dfurjDSqvokJ0123456789", {"-FF", "--i"}, switches, error)) {
    report.Error("zip error: " + error);
    return kErrorCommandLine;
  }
  report.SetQuiet(switches.Has('q'));
  const std::int32_t result = RunParsed(command, switches, progress, reportLimit, report);
  progress.End();
  return result;
}

}  // namespace

std::int32_t RunZipCommand(HWND window, const char* commandLine, char* output,
                           std::uint32_t outputSize) {
  return RunReportingCommand(
      [&](TReport& report) { return Run(window, commandLine, outputSize, report); }, output,
      outputSize);
}

}  // namespace dlls

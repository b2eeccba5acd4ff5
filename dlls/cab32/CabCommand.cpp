/*
 * Runs CAB32's command line. RunCabCommand hands each parsed command to a callback, which sends
 * "-x" to Extract (reading through the libarchive layer) and "-a" to Pack. Pack gathers files into
 * a temporary file, carries over an existing cabinet's unreplaced members through KeptMembers, and
 * writes everything with WriteCabinet. It commits the temporary file to the archive's path only
 * after every step has succeeded. kCabLibrary lets the shared reading entries open cabinets and
 * parse ExtractMem's line.
 */
#include "dlls/cab32/CabCommand.h"

#include <sys/stat.h>

#include <algorithm>

#include "dlls/cab32/CabWriter.h"
#include "dlls/common/FileUtil.h"
#include "dlls/common/PackList.h"
#include "dlls/libarchive/LaCommand.h"
#include "dlls/libarchive/LaNames.h"

namespace dlls::cab {
namespace {

constexpr std::string_view kWho = "cab";
constexpr std::string_view kWords[] = {"-x", "-a", "-f"};
// The accepted switches; only "h" takes a value, given as text glued to the letter.
constexpr TSwitchRule kSwitches[] = {
    {"o"}, {"i"}, {"r"}, {"j"}, {"q"}, {"h", TSwitchValue::Text, TSwitchPlace::Glued, true}};

const TCommandSyntax kSyntax{.Words = kWords,
                             .Switches = std::span<const TSwitchRule>(kSwitches),
                             .ArchiveSwitch = {},
                             .BaseFolder = TBaseFolder::Detect};

// Names are taken exactly as given, with no conversion.
std::string Literal(std::string_view token) {
  return std::string(token);
}

std::int32_t Extract(const TCommandLine& command, const TProgress& progress, TReport& report) {
  std::int32_t result = kResultOk;
  std::unique_ptr<la::TLaSource> source =
      la::OpenForCommand({command.Archive}, la::TFormats::Cab, report, result, kWho);
  if (!source) return result;
  la::TExtraction extraction;
  extraction.Library = &kCabLibrary;
  extraction.Names = command.Names;
  extraction.Destination = command.BaseFolder;
  // Without -o, an existing file is refused rather than replaced.
  extraction.Options.Overwrite = command.Has("o") ? TOverwrite::Replace : TOverwrite::Refuse;
  extraction.Options.JunkPaths = command.Has("j");
  extraction.Options.Tool = kWho;
  return la::Extract(*source, extraction, progress, report);
}

// The members of an existing cabinet that no new file replaces, with their data: a cabinet
// cannot be added to in place, so it is written anew with them.
std::int32_t KeptMembers(const std::string& path, const std::vector<TPackItem>& items,
                         std::vector<TKeptFile>& kept, TReport& report) {
  std::int32_t result = kResultOk;
  std::unique_ptr<la::TLaSource> source =
      la::OpenForCommand({path}, la::TFormats::Cab, report, result, kWho);
  if (!source) return result;
  for (const TMember& member : source->Members()) {
    // Only file members are kept, as Pack also drops everything but files.
    if (member.Kind != TMemberKind::File) continue;
    TKeptFile file;
    // Converted the same way Pack converts the new names before calling this, so the same member
    // compares equal on both sides.
    file.Name = la::NameToArchive(member.Name);
    if (std::any_of(items.begin(), items.end(),
                    [&](const TPackItem& item) { return item.ArchiveName == file.Name; }))
      continue;
    // A member over the limit is refused before any of its data is read.
    if (member.Size > kMaxBytes)
      return report.Fail({kErrorTooLarge, "cab: " + member.Name + " is larger than a cabinet"});
    result = source->Read(member, [&](const std::uint8_t* data, std::size_t size) {
      file.Data.append(reinterpret_cast<const char*>(data), size);
      // The callback answers false once the gathered data passes kMaxBytes.
      return file.Data.size() <= kMaxBytes;
    });
    if (result != kResultOk) {
      report.Error("cab: cannot read " + member.Name + " of " + path + ": " +
                   DescribeResult(result));
      return result;
    }
    file.DosDate = member.DosDate;
    file.DosTime = member.DosTime;
    file.Attributes = member.DosAttributes;
    kept.push_back(std::move(file));
    // Checked after each member, so a set that is too large fails before more data is read into
    // memory.
    if (TResult limits = CheckLimits({}, kept); !limits.Ok()) return report.Fail(limits);
  }
  return kResultOk;
}

std::int32_t Pack(const TCommandLine& command, const TProgress& progress, TReport& report) {
  TPackListOptions options;
  options.Recurse = command.Has("r");
  options.JunkPaths = command.Has("j");
  options.NoDirectories = true;
  options.ErrorPrefix = std::string(kWho) + ": ";
  options.LiteralName = &Literal;
  struct stat existing {};
  const bool exists = ::stat(command.Archive.c_str(), &existing) == 0;
  // The archive being replaced and the temporary file are excluded by device and inode, so packing
  // a folder that holds them does not take them in.
  if (exists) options.Exclude.push_back({existing.st_dev, existing.st_ino});
  TTempFile::RemoveStale(FolderOf(command.Archive));
  TTempFile temp(command.Archive);
  if (!temp.Valid())
    return report.Fail(WriteFailure("cab: cannot create " + command.Archive, temp.Error()));
  struct stat own {};
  if (::fstat(temp.Fd(), &own) == 0) options.Exclude.push_back({own.st_dev, own.st_ino});
  std::vector<TPackItem> items;
  std::vector<std::string> skipped;
  if (const std::int32_t result =
          ResolvePackList(command.BaseFolder, command.Names, options, items, skipped, report);
      result != kResultOk) {
    return result;
  }
  // A cabinet holds files only: folders come with their files, links are not kept.
  std::erase_if(items, [](const TPackItem& item) { return item.Kind != TPackItem::TKind::File; });
  if (items.empty()) {
    report.Error("cab: nothing to pack");
    return kErrorNoFiles;
  }
  // Runs before KeptMembers, so existing members are matched against the converted names.
  for (TPackItem& item : items) item.ArchiveName = la::NameToArchive(item.ArchiveName);
  std::vector<TKeptFile> kept;
  if (exists)
    if (const std::int32_t result = KeptMembers(command.Archive, items, kept, report);
        result != kResultOk)
      return result;
  if (TResult result = WriteCabinet(temp.Fd(), kept, items, progress, command.Archive);
      !result.Ok())
    return report.Fail(result);
  // The archive's path gets the new cabinet only here, after it has been written whole.
  if (const int error = temp.Commit(NewFileMode(0666)); error != 0)
    return report.Fail(WriteFailure("cab: cannot write " + command.Archive, error));
  // Skipped special files and added names are reported only after the cabinet is committed.
  for (const std::string& path : skipped) report.Error("cab: skipped special file " + path);
  for (const TPackItem& item : items) report.Info("  adding: " + item.ArchiveName);
  return kResultOk;
}

std::unique_ptr<TMemberSource> OpenCab(const std::string& path, std::int32_t& result) {
  return la::OpenSource({path}, la::TFormats::Cab, result);
}

bool ReadMemoryCommand(std::string_view line, TCommandLine& command) {
  TCommandSyntax syntax = kSyntax;
  // ExtractMem's line carries no base folder.
  syntax.BaseFolder = TBaseFolder::None;
  return ParseMemoryCommand(line, syntax, command);
}

}  // namespace

const TReadingLibrary kCabLibrary = {
    .Open = &OpenCab,
    .LiteralName = nullptr,
    .ReadMemoryCommand = &ReadMemoryCommand,
};

std::int32_t RunCabCommand(HWND window, const char* commandLine, char* output,
                           std::uint32_t outputSize) {
  return la::RunCommand(
      window, commandLine, output, outputSize, kSyntax, kWho,
      [](const TCommandLine& command, const TProgress& progress, TReport& report) -> std::int32_t {
        if (command.Word == "-x") return Extract(command, progress, report);
        if (command.Word == "-a") return Pack(command, progress, report);
        // A word that is neither -x, -a nor empty gets the -f answer.
        if (command.Word.empty()) {
          report.Error("cab: no command (-x, -a)");
          return kErrorCommandLine;
        }
        report.Error("cab: self-extracting cabinets (-f) are not supported");
        return kErrorNotSupported;
      });
}

}  // namespace dlls::cab

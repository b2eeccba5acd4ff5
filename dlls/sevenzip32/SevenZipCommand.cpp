/*
 * Implements the 7-zip32 command line on top of the libarchive helpers. RunSevenZipCommand parses
 * the line with kSyntax, refuses -sfx, and sends x and e to Extract, u and a to Update, and d to
 * Delete. Extract opens the archive header-only and drives a TExtraction whose Leave callback
 * drops members matching -x!. Update and Delete both open the existing archive and make a
 * temporary file from the archive's path, then pass a TArchiveWrite to WriteArchive; its Keep
 * predicate decides which old members are copied, and Update also supplies new items.
 * kSevenZipLibrary gives the reading entries the same way of opening archives and parsing lines.
 */
#include "dlls/sevenzip32/SevenZipCommand.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "dlls/common/NameMatch.h"
#include "dlls/libarchive/LaArchiveWrite.h"
#include "dlls/libarchive/LaCommand.h"

namespace dlls::sevenzip {
namespace {

constexpr std::string_view kWho = "7-zip";
// Words handed to the parser; the dispatcher in RunSevenZipCommand handles each of these five and
// refuses anything else.
constexpr std::string_view kWords[] = {"x", "e", "u", "a", "d"};
// FormatOf checks mx first and then mx=, so a level is found in either spelling. Update turns
// recursion off only for r- or r0; r itself changes nothing there.
constexpr TSwitchRule kSwitches[] = {
    {"ao", TSwitchValue::Text},
    {"ms=", TSwitchValue::Text},
    {"mx", TSwitchValue::Number},
    {"mx=", TSwitchValue::Number},
    {"hide"},
    {"r"},
    {"r-"},
    {"r0"},
    {"y"},
    {"w", TSwitchValue::Text, TSwitchPlace::Either, true},
    {"x!", TSwitchValue::List},
    {"o", TSwitchValue::Text, TSwitchPlace::Either},
    {"sfx", TSwitchValue::Text, TSwitchPlace::Glued, true},
};

// No switch names the archive, unlike tar's -f, and no base-folder rule applies.
const TCommandSyntax kSyntax{.Words = kWords,
                             .Switches = std::span<const TSwitchRule>(kSwitches),
                             .ArchiveSwitch = {},
                             .BaseFolder = TBaseFolder::None};

// -aoa replaces, -aos skips, -aou and -aot write the member under a free name; without one,
// -y replaces and otherwise an existing file is refused.
TOverwrite OverwriteOf(const TCommandLine& command) {
  // A missing -ao gives the empty string, which matches no mode. -ao takes precedence over -y:
  // "-aos -y" gives Skip, and an unknown mode such as "x" falls through to the -y test.
  const std::string mode = command.Value("ao").value_or("");
  if (mode == "a") return TOverwrite::Replace;
  if (mode == "s") return TOverwrite::Skip;
  if (mode == "u" || mode == "t") return TOverwrite::Rename;
  return command.Has("y") ? TOverwrite::Replace : TOverwrite::Refuse;
}

// A name matches an exclusion when the whole name or its last part does.
bool Excluded(const std::vector<std::string>& patterns, std::string name) {
  while (!name.empty() && name.back() == '/') name.pop_back();
  // Trailing slashes were stripped first, so a folder "docs/" yields the last part "docs" rather
  // than an empty one. Example: "a/b/c.txt" matches the pattern "c.txt" through its last part. An
  // empty pattern list never excludes.
  const std::size_t slash = name.find_last_of('/');
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
    return WildcardMatch(pattern, name) || WildcardMatch(pattern, last);
  });
}

// x and e: the archive is opened header-only and limited to the 7z format.
std::int32_t Extract(const TCommandLine& command, const TProgress& progress, TReport& report) {
  std::int32_t result = kResultOk;
  std::unique_ptr<la::TLaSource> source =
      la::OpenForCommand({command.Archive}, la::TFormats::SevenZip, report, result, kWho,
                         la::TLaSource::TListing::HeaderOnly);
  // On failure, result holds the code that OpenForCommand set.
  if (!source) return result;
  const std::vector<std::string> excluded = command.List("x!");
  la::TExtraction extraction;
  extraction.Library = &kSevenZipLibrary;
  // Names limits which members are taken; Leave then drops any of them that -x! matches.
  extraction.Names = command.Names;
  // Without -o the destination is empty.
  extraction.Destination = command.Value("o").value_or("");
  extraction.Options.Overwrite = OverwriteOf(command);
  // e junks paths and x keeps them; this is the only difference between the two words.
  extraction.Options.JunkPaths = command.Word == "e";
  extraction.Options.Tool = kWho;
  // The second argument is ignored; exclusion depends on the member name alone.
  extraction.Leave = [&](const TMember& member, const std::string&) {
    return Excluded(excluded, member.Name);
  };
  return la::Extract(*source, extraction, progress, report);
}

// Opener for the reading entries: same format limit as the command, with no listing mode given.
std::unique_ptr<TMemberSource> OpenSevenZip(const std::string& path, std::int32_t& result) {
  return la::OpenSource({path}, la::TFormats::SevenZip, result);
}

// ExtractMem's line is parsed with the same syntax as the command line.
bool ReadMemoryCommand(std::string_view line, TCommandLine& command) {
  return ParseMemoryCommand(line, kSyntax, command);
}

// The level is the first two characters of the value, capped at 9: "-mx5" gives 5 and "-mx=12"
// gives 9. With neither switch, Level keeps its default.
la::TWriteFormat FormatOf(const TCommandLine& command) {
  la::TWriteFormat format;
  format.Kind = la::TWriteFormat::TKind::SevenZip;
  const std::optional<std::string> level =
      command.Value("mx").has_value() ? command.Value("mx") : command.Value("mx=");
  if (level) format.Level = std::min(9, std::stoi(level->substr(0, 2)));
  return format;
}

// Opens the archive being changed; none (and fine) when it does not exist yet.
std::int32_t OpenExisting(const std::string& archive, bool mustExist,
                          std::unique_ptr<la::TLaSource>& source, TReport& report) {
  // A failed stat is taken to mean that the archive does not exist.
  struct stat info {};
  // For Update (mustExist false), a missing archive leaves source null and returns Ok, so a new
  // archive is written. For Delete, the open is attempted anyway and its failure code is returned.
  if (::stat(archive.c_str(), &info) != 0 && !mustExist) return kResultOk;
  std::int32_t result = kResultOk;
  source = la::OpenForCommand({archive}, la::TFormats::SevenZip, report, result, kWho);
  return result;
}

// Shared by Update and Delete: it forces the 7z kind, reports each member as it is compressed, and
// turns a failed write into a reported failure prefixed with the tool name.
std::int32_t Write(const std::string& archive, TTempFile& temp, la::TArchiveWrite& write,
                   const TProgress& progress, TReport& report) {
  write.Format.Kind = la::TWriteFormat::TKind::SevenZip;
  // Called for each member with its name and size; the answer of the progress callback becomes
  // Cancelled's answer.
  write.Cancelled = [&](const std::string& name, std::uint64_t size) {
    report.Info("Compressing  " + name);
    return progress.Send(kProgressBegin, MakeExtractingInfo(name, archive, size));
  };
  const TResult written = la::WriteArchive(archive, temp, write);
  if (!written.Ok()) return report.Fail({written.Code, "7-zip: " + written.Message});
  return kResultOk;
}

std::int32_t MakeTemp(const std::string& archive, std::optional<TTempFile>& temp, TReport& report) {
  // Leftover temporary files in the archive's folder are removed before a new one is made.
  TTempFile::RemoveStale(FolderOf(archive));
  temp.emplace(archive);
  if (temp->Valid()) return kResultOk;
  return report.Fail(dlls::WriteFailure("7-zip: cannot create " + archive, temp->Error()));
}

// u and a: the files named, below the -o folder, replace members of the same name or are added.
std::int32_t Update(const TCommandLine& command, const TProgress& progress, TReport& report) {
  if (command.Names.empty()) {
    report.Error("7-zip: nothing to pack");
    return kErrorNoFiles;
  }
  std::unique_ptr<la::TLaSource> existing;
  if (const std::int32_t opened = OpenExisting(command.Archive, false, existing, report);
      opened != kResultOk) {
    return opened;
  }
  std::optional<TTempFile> temp;
  if (const std::int32_t made = MakeTemp(command.Archive, temp, report); made != kResultOk) {
    return made;
  }
  TPackListOptions listOptions;
  // Recursion is on unless -r- or -r0 is given.
  listOptions.Recurse = !command.Has("r-") && !command.Has("r0");
  listOptions.Hidden = true;
  listOptions.Exclude = la::NeverPacked(command.Archive, *temp);
  std::vector<TPackItem> found;
  std::vector<std::string> skipped;
  // Names resolve below the -o folder, or from an empty base when -o is absent; skipped is not
  // consulted afterwards.
  const std::int32_t listed = ResolvePackList(command.Value("o").value_or(""), command.Names,
                                              listOptions, found, skipped, report);
  if (listed != kResultOk) return listed;
  const std::vector<std::string> excluded = command.List("x!");
  std::vector<TPackItem> items;
  std::set<std::string> added;
  // Each kept item's name goes into added with trailing slashes stripped. Keep later compares
  // existing member names against it exactly, so an old member is replaced only by an item of the
  // same name.
  for (TPackItem& item : found) {
    if (Excluded(excluded, item.ArchiveName)) continue;
    std::string name = item.ArchiveName;
    while (!name.empty() && name.back() == '/') name.pop_back();
    added.insert(name);
    items.push_back(std::move(item));
  }
  // Also reached when -x! excluded every item found.
  if (items.empty()) {
    report.Error("7-zip: no file matches the names given");
    return kErrorNoFiles;
  }
  la::TArchiveWrite write;
  write.Format = FormatOf(command);
  // Null when the archive did not exist yet.
  write.Existing = existing.get();
  // Old members not in added are copied; the new items take the place of the others.
  write.Keep = [&](const TMember& member) { return added.count(member.Name) == 0; };
  write.Items = &items;
  return Write(command.Archive, *temp, write, progress, report);
}

// d: the members named go, the others are copied as they are.
std::int32_t Delete(const TCommandLine& command, const TProgress& progress, TReport& report) {
  if (command.Names.empty()) {
    report.Error("7-zip: nothing to delete");
    return kErrorNoFiles;
  }
  std::unique_ptr<la::TLaSource> existing;
  // mustExist is true, so a missing archive fails here instead of producing an empty archive.
  if (const std::int32_t opened = OpenExisting(command.Archive, true, existing, report);
      opened != kResultOk) {
    return opened;
  }
  std::vector<const TMember*> doomed;
  // doomed receives the members the names pick; selection is kept as the code to return after a
  // successful write.
  const std::int32_t selection =
      SelectMembers(kSevenZipLibrary, existing->Members(), command.Names, kWho, doomed, report);
  // When nothing matched, no temporary file is made, the archive is left untouched, and
  // SelectMembers' code is returned.
  if (doomed.empty()) return selection;
  std::set<std::string> names;
  for (const TMember* member : doomed) names.insert(member->Name);
  std::optional<TTempFile> temp;
  if (const std::int32_t made = MakeTemp(command.Archive, temp, report); made != kResultOk) {
    return made;
  }
  la::TArchiveWrite write;
  write.Format = FormatOf(command);
  write.Existing = existing.get();
  // A folder member named takes what lies below it along.
  write.Keep = [&](const TMember& member) {
    // Example: with names {"docs"}, "docs" and "docs/a.txt" are dropped, while "docs2" and
    // "docs2/a" are kept.
    for (const std::string& name : names) {
      if (member.Name == name || member.Name.starts_with(name + "/")) return false;
    }
    return true;
  };
  const std::int32_t result = Write(command.Archive, *temp, write, progress, report);
  // A write failure takes precedence over the selection code.
  return result != kResultOk ? result : selection;
}

}  // namespace

// LiteralName is left null.
const TReadingLibrary kSevenZipLibrary = {
    .Open = &OpenSevenZip,
    .LiteralName = nullptr,
    .ReadMemoryCommand = &ReadMemoryCommand,
};

// RunCommand parses the line with kSyntax and calls the lambda with the parsed command; the
// lambda's code is the result.
std::int32_t RunSevenZipCommand(HWND window, const char* commandLine, char* output,
                                std::uint32_t outputSize) {
  return la::RunCommand(
      window, commandLine, output, outputSize, kSyntax, kWho,
      [](const TCommandLine& command, const TProgress& progress, TReport& report) -> std::int32_t {
        // The back-end writes self-extractors itself.
        if (command.Has("sfx")) {
          report.Error("7-zip: this library writes no self-extractors");
          return kErrorNotSupported;
        }
        // x and e share Extract, which tells them apart through JunkPaths.
        if (command.Word == "x" || command.Word == "e") {
          return Extract(command, progress, report);
        }
        if (command.Word == "u" || command.Word == "a") {
          return Update(command, progress, report);
        }
        if (command.Word == "d") return Delete(command, progress, report);
        report.Error("7-zip: the command must be x, e, u, a or d");
        return kErrorCommandLine;
      });
}

}  // namespace dlls::sevenzip

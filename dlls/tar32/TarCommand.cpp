/*
 * Implements TAR32's command line over libarchive. RunTarCommand parses the line with kSyntax,
 * where -f names the archive, and sends x to Extract and c to Create. Create picks a compression
 * filter from -z, -B, -J or --zstd, or else from the archive's name ending. It lists the files
 * below -o recursively and writes them through WriteArchive into a temporary file. ArchiveType
 * opens a file header-only and maps libarchive's format and first filter to a numeric kind.
 * kTarLibrary gives the reading entries the same opening and line parsing.
 */
#include "dlls/tar32/TarCommand.h"

#include <archive.h>

#include <algorithm>
#include <optional>

#include "dlls/libarchive/LaArchiveWrite.h"
#include "dlls/libarchive/LaCommand.h"
#include "platform/NameRules.h"

namespace dlls::tar {
namespace {

using la::TWriteFormat;

constexpr std::string_view kWho = "tar";

// Only x and c; RunTarCommand refuses any other word.
constexpr std::string_view kWords[] = {"x", "c"};
constexpr TSwitchRule kSwitches[] = {
    {"f", TSwitchValue::Text, TSwitchPlace::Either},
    {"o", TSwitchValue::Text, TSwitchPlace::Either},
    {"z", TSwitchValue::Number, TSwitchPlace::Glued, true},
    {"B", TSwitchValue::Number, TSwitchPlace::Glued, true},
    {"J", TSwitchValue::Number, TSwitchPlace::Glued, true},
    {"-zstd"},
    {"AH"},
    {"I"},
    {"g"},
    {"-display-dialog=", TSwitchValue::Number},
    {"-check-all-path=", TSwitchValue::Number},
    {"-use-directory=", TSwitchValue::Number},
};

// -f names the archive.
const TCommandSyntax kSyntax{.Words = kWords,
                             .Switches = std::span<const TSwitchRule>(kSwitches),
                             .ArchiveSwitch = "f",
                             .BaseFolder = TBaseFolder::None};

// Only the name's ending is lowered, so each ending must be written in lower case: "A.TGZ" ends
// with ".tgz".
bool EndsWith(const std::string& name, std::string_view ending) {
  return name.size() >= ending.size() &&
         platform::AsciiLower(name.substr(name.size() - ending.size())) == ending;
}

// The filter an archive's name asks for when no switch names one.
TWriteFormat::TFilter FilterByName(const std::string& archive) {
  // Groups are tried in the order gzip, bzip2, xz, zstd, and the first match wins: "x.tar.gz"
  // gives Gzip, and "x.tar" gives None.
  for (const std::string_view ending : {".tgz", ".gz", ".taz"}) {
    if (EndsWith(archive, ending)) return TWriteFormat::TFilter::Gzip;
  }
  for (const std::string_view ending : {".tbz", ".tbz2", ".bz2"}) {
    if (EndsWith(archive, ending)) return TWriteFormat::TFilter::Bzip2;
  }
  for (const std::string_view ending : {".txz", ".xz"}) {
    if (EndsWith(archive, ending)) return TWriteFormat::TFilter::Xz;
  }
  for (const std::string_view ending : {".tzst", ".zst"}) {
    if (EndsWith(archive, ending)) return TWriteFormat::TFilter::Zstd;
  }
  return TWriteFormat::TFilter::None;
}

// -z[N] gzip, -B[N] bzip2, -J[N] xz, --zstd; else what the name asks for.
TWriteFormat FormatOf(const TCommandLine& command) {
  TWriteFormat format;
  // The filter from the name is only the default; any compression switch overrides it.
  format.Filter = FilterByName(command.Archive);
  const struct {
    std::string_view Switch;
    TWriteFormat::TFilter Filter;
  } switches[] = {{"z", TWriteFormat::TFilter::Gzip},
                  {"B", TWriteFormat::TFilter::Bzip2},
                  {"J", TWriteFormat::TFilter::Xz},
                  {"-zstd", TWriteFormat::TFilter::Zstd}};
  // Switches are walked in command-line order, so the last compression switch sets the filter:
  // "-z9 -J" gives Xz. A switch without a level leaves any earlier level in place, so that example
  // keeps level 9. A level longer than two characters is cut, so "-z12" gives 9.
  for (const TSwitch& value : command.Values) {
    for (const auto& known : switches) {
      if (value.Name != known.Switch) continue;
      format.Filter = known.Filter;
      if (!value.Value.empty()) format.Level = std::min(9, std::stoi(value.Value.substr(0, 2)));
    }
  }
  return format;
}

std::int32_t Extract(const TCommandLine& command, const TProgress& progress, TReport& report) {
  std::int32_t result = kResultOk;
  std::unique_ptr<la::TLaSource> source =
      la::OpenForCommand({command.Archive}, la::TFormats::Tar, report, result, kWho,
                         la::TLaSource::TListing::HeaderOnly);
  // On failure, result holds the code that OpenForCommand set.
  if (!source) return result;
  // Like tar, existing files are replaced.
  la::TExtraction extraction;
  extraction.Library = &kTarLibrary;
  extraction.Names = command.Names;
  extraction.Destination = command.Value("o").value_or("");
  extraction.Options.Overwrite = TOverwrite::Replace;
  // Only --use-directory=0 junks paths; when the switch is absent or has any other value, folders
  // are kept.
  extraction.Options.JunkPaths = command.Value("-use-directory=") == "0";
  extraction.Options.Tool = kWho;
  return la::Extract(*source, extraction, progress, report);
}

// Opener for the reading entries, limited to the formats in TFormats::Tar.
std::unique_ptr<TMemberSource> OpenTar(const std::string& path, std::int32_t& result) {
  return la::OpenSource({path}, la::TFormats::Tar, result);
}

bool ReadMemoryCommand(std::string_view line, TCommandLine& command) {
  return ParseMemoryCommand(line, kSyntax, command);
}

// The temporary file is made before listing because NeverPacked takes it along with the archive's
// name.
std::int32_t Create(const TCommandLine& command, const TProgress& progress, TReport& report) {
  if (command.Names.empty()) {
    report.Error("tar: nothing to pack");
    return kErrorNoFiles;
  }
  TTempFile::RemoveStale(FolderOf(command.Archive));
  TTempFile temp(command.Archive);
  if (!temp.Valid()) {
    return report.Fail(dlls::WriteFailure("tar: cannot create " + command.Archive, temp.Error()));
  }
  TPackListOptions listOptions;
  // Always recursive and includes hidden files; no switch changes this here.
  listOptions.Recurse = true;
  listOptions.Hidden = true;
  listOptions.Exclude = la::NeverPacked(command.Archive, temp);
  std::vector<TPackItem> items;
  std::vector<std::string> skipped;
  const std::int32_t listed = ResolvePackList(command.Value("o").value_or(""), command.Names,
                                              listOptions, items, skipped, report);
  if (listed != kResultOk) return listed;
  if (items.empty()) {
    report.Error("tar: no file matches the names given");
    return kErrorNoFiles;
  }
  la::TArchiveWrite write;
  write.Format = FormatOf(command);
  write.Items = &items;
  // Reports each member as "a name" and passes the answer of the progress callback back as
  // Cancelled's answer.
  write.Cancelled = [&](const std::string& name, std::uint64_t size) {
    report.Info("a " + name);
    return progress.Send(kProgressBegin, MakeExtractingInfo(name, command.Archive, size));
  };
  const TResult written = la::WriteArchive(command.Archive, temp, write);
  // A failed write is reported with the "tar: " prefix, and its code is returned.
  if (!written.Ok()) return report.Fail({written.Code, "tar: " + written.Message});
  return kResultOk;
}

// Kind of a raw, non-archive stream under a filter; for other filters it gives nullopt, which
// ArchiveType turns into 0.
std::optional<std::int32_t> PlainType(int filter) {
  switch (filter) {
    case ARCHIVE_FILTER_GZIP:
      return 4;
    case ARCHIVE_FILTER_COMPRESS:
      return 5;
    case ARCHIVE_FILTER_BZIP2:
      return 7;
    default:
      return std::nullopt;
  }
}

// Kind of an archive under a filter; any other filter, including none, gives plain tar.
std::int32_t TarType(int filter) {
  switch (filter) {
    case ARCHIVE_FILTER_GZIP:
      return 2;
    case ARCHIVE_FILTER_COMPRESS:
      return 3;
    case ARCHIVE_FILTER_BZIP2:
      return 6;
    default:
      return 1;
  }
}

}  // namespace

const TReadingLibrary kTarLibrary = {
    .Open = &OpenTar,
    .LiteralName = nullptr,
    .ReadMemoryCommand = &ReadMemoryCommand,
};

// RunCommand parses the line with kSyntax and returns the code of the lambda it calls.
std::int32_t RunTarCommand(HWND window, const char* commandLine, char* output,
                           std::uint32_t outputSize) {
  return la::RunCommand(
      window, commandLine, output, outputSize, kSyntax, kWho,
      [](const TCommandLine& command, const TProgress& progress, TReport& report) -> std::int32_t {
        if (command.Word == "x") return Extract(command, progress, report);
        if (command.Word == "c") return Create(command, progress, report);
        report.Error("tar: the command must be x or c");
        return kErrorCommandLine;
      });
}

// A null path gives 0; TarGetArchiveType turns any exception thrown below into 0.
std::int32_t ArchiveType(const char* path) {
  if (path == nullptr) return 0;
  TResult result;
  const std::unique_ptr<la::TLaSource> source =
      la::TLaSource::Open({path}, la::TFormats::Tar, result, la::TLaSource::TListing::HeaderOnly);
  if (!source) return 0;
  // Only the first reported filter counts; an empty list reads as ARCHIVE_FILTER_NONE.
  const int filter = source->Filters().empty() ? ARCHIVE_FILTER_NONE : source->Filters().front();
  // The base mask drops the variant bits, so every tar variant, like any other base format,
  // reaches the default case.
  switch (source->FormatCode() & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_RAW:
      return PlainType(filter).value_or(0);
    case ARCHIVE_FORMAT_EMPTY:
      return 0;  // an empty file tells nothing
    default:
      return TarType(filter);
  }
}

}  // namespace dlls::tar

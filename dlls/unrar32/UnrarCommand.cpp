/*
 * Only extraction is done here. la::RunCommand parses the line with kSyntax and calls the lambda.
 * "-x" and "-e" go to Extract, and the remaining known words are refused. Both extraction and the
 * reading entries open archives through Volumes, so a multi-volume set reaches the la source as an
 * ordered list of paths.
 */
#include "dlls/unrar32/UnrarCommand.h"

#include <sys/stat.h>

#include <cstdio>

#include "dlls/libarchive/LaCommand.h"
#include "platform/FileTime.h"
#include "platform/NameRules.h"

namespace dlls::unrar {
namespace {

constexpr std::string_view kWho = "unrar";
// The writing commands are known words, refused as what this library cannot do.
constexpr std::string_view kWords[] = {"-x", "-e", "-a", "-d", "-f", "-m"};
constexpr TSwitchRule kSwitches[] = {{"u"}, {"y"}, {"s"}};

const TCommandSyntax kSyntax{.Words = kWords,
                             .Switches = std::span<const TSwitchRule>(kSwitches),
                             .ArchiveSwitch = {},
                             .BaseFolder = TBaseFolder::Detect};

// Only regular files count, so a folder bearing a volume's name ends the list.
bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// "name.partNN.rar": the position and width of NN; false for other names.
bool PartNumber(const std::string& path, std::size_t& start, std::size_t& width) {
  // The check is case-insensitive. For "Set.Part07.rar": end is 10, the scan stops at digits = 8,
  // and ".part" is found at 3. That gives start 8 and width 2.
  const std::string lower = platform::AsciiLower(path);
  if (!lower.ends_with(".rar")) return false;
  const std::size_t end = lower.size() - 4;
  std::size_t digits = end;
  while (digits > 0 && lower[digits - 1] >= '0' && lower[digits - 1] <= '9') --digits;
  // The name fails without digits, or without a full ".part" (dot included) before them.
  if (digits == end || digits < 5 || lower.compare(digits - 5, 5, ".part") != 0) return false;
  start = digits;
  width = end - digits;
  return true;
}

std::string Numbered(std::size_t number, std::size_t width) {
  std::string text = std::to_string(number);
  // Pads with zeros but never truncates: Numbered(7, 2) gives "07" and Numbered(100, 2) gives
  // "100".
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

// Whether an existing file is at least as new as the member, so that -u keeps it.
bool NotOlder(const TMember& member, const std::string& target) {
  struct stat existing {};
  // lstat compares a link's own time. When there is no file or no member write time, the result is
  // false, so the member is extracted.
  if (::lstat(target.c_str(), &existing) != 0 || !member.Times.Write) return false;
  return platform::TimespecToFileTime(existing.st_mtim) >= *member.Times.Write;
}

std::int32_t Extract(const TCommandLine& command, const TProgress& progress, TReport& report) {
  std::int32_t result = kResultOk;
  std::unique_ptr<la::TLaSource> source =
      la::OpenForCommand(Volumes(command.Archive), la::TFormats::Rar, report, result, kWho,
                         la::TLaSource::TListing::HeaderOnly);
  if (!source) return result;
  // Existing files are replaced; with -u only by a newer member.
  la::TExtraction extraction;
  extraction.Library = &kUnrarLibrary;
  extraction.Names = command.Names;
  extraction.Destination = command.BaseFolder;
  extraction.Options.Overwrite = TOverwrite::Replace;
  extraction.Options.JunkPaths = command.Word == "-e";
  extraction.Options.Tool = kWho;
  // Leave is set only with -u. Without it, every existing file is replaced.
  if (command.Has("u")) extraction.Leave = &NotOlder;
  return la::Extract(*source, extraction, progress, report);
}

std::unique_ptr<TMemberSource> OpenRar(const std::string& path, std::int32_t& result) {
  return la::OpenSource(Volumes(path), la::TFormats::Rar, result);
}

bool ReadMemoryCommand(std::string_view line, TCommandLine& command) {
  return ParseMemoryCommand(line, kSyntax, command);
}

}  // namespace

const TReadingLibrary kUnrarLibrary = {
    .Open = &OpenRar,
    .LiteralName = nullptr,
    .ReadMemoryCommand = &ReadMemoryCommand,
};

std::vector<std::string> Volumes(const std::string& path) {
  std::vector<std::string> volumes{path};
  std::size_t start = 0;
  std::size_t width = 0;
  if (PartNumber(path, start, width)) {
    // Counting starts after the given part, so "x.part1.rar" looks for "x.part2.rar" next. Part 10
    // after width 1 becomes "x.part10.rar", because Numbered does not truncate.
    const std::size_t first = std::stoul(path.substr(start, width));
    for (std::size_t number = first + 1;; ++number) {
      std::string next =
          path.substr(0, start) + Numbered(number, width) + path.substr(start + width);
      if (!Exists(next)) break;
      volumes.push_back(std::move(next));
    }
    return volumes;
  }
  // The stem keeps the dot. For "Name.RAR", the stem is "Name." and the letter is 'R', giving
  // "Name.R00", "Name.R01" and so on. After 99 the names grow to three digits, up to 999.
  if (platform::AsciiLower(path).ends_with(".rar")) {
    const std::string stem = path.substr(0, path.size() - 3);
    const char letter = path[path.size() - 3];  // keeps the case of the name's "r"
    for (std::size_t number = 0; number < 1000; ++number) {
      std::string next = stem + letter + Numbered(number, 2);
      if (!Exists(next)) break;
      volumes.push_back(std::move(next));
    }
  }
  return volumes;
}

std::int32_t RunUnrarCommand(HWND window, const char* commandLine, char* output,
                             std::uint32_t outputSize) {
  return la::RunCommand(
      window, commandLine, output, outputSize, kSyntax, kWho,
      [](const TCommandLine& command, const TProgress& progress, TReport& report) -> std::int32_t {
        // The other accepted words in kWords fall through to the refusal.
        if (command.Word == "-x" || command.Word == "-e") {
          return Extract(command, progress, report);
        }
        report.Error("unrar: this library only extracts (-x, -e)");
        return kErrorNotSupported;
      });
}

}  // namespace dlls::unrar

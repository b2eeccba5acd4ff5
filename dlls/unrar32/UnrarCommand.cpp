#include "dlls/unrar32/UnrarCommand.h"

#include <sys/stat.h>

#include <cstdio>

#include "dlls/libarchive/LaCommand.h"
#include "platform/NameRules.h"

namespace dlls::unrar {
namespace {

constexpr std::string_view kWho = "unrar";
// The writing commands are known words, refused as what this library cannot do.
constexpr std::string_view kWords[] = {"-x", "-e", "-a", "-d", "-f", "-m"};
constexpr TSwitchSpec kSwitches[] = {{"u"}, {"y"}, {"s"}};

TCommandSyntax Syntax() {
  TCommandSyntax syntax;
  syntax.Words = kWords;
  syntax.Switches = std::span<const TSwitchSpec>(kSwitches);
  syntax.BaseFolder = TBaseFolder::Detect;
  return syntax;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// "name.partNN.rar": the position and width of NN; false for other names.
bool PartNumber(const std::string& path, std::size_t& start, std::size_t& width) {
  const std::string lower = platform::AsciiLower(path);
  if (!lower.ends_with(".rar")) return false;
  const std::size_t end = lower.size() - 4;
  std::size_t digits = end;
  while (digits > 0 && lower[digits - 1] >= '0' && lower[digits - 1] <= '9') --digits;
  if (digits == end || digits < 5 || lower.compare(digits - 5, 5, ".part") != 0) return false;
  start = digits;
  width = end - digits;
  return true;
}

std::string Numbered(std::size_t number, std::size_t width) {
  std::string text = std::to_string(number);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

std::int32_t Extract(const TCommandLine& command, const TProgress& progress, TReport& report) {
  std::int32_t result = kResultOk;
  std::unique_ptr<la::TLaSource> source =
      la::OpenForCommand(Volumes(command.Archive), la::TFormats::Rar, report, result, kWho);
  if (!source) return result;
  std::vector<const TMember*> members;
  const std::int32_t selection =
      la::SelectMembers(source->Members(), command.Names, members, report, kWho);
  if (!la::MakeFolders(command.BaseFolder)) {
    report.Error("unrar: cannot create the folder " + command.BaseFolder);
    return kErrorCannotWrite;
  }
  // -u replaces an existing file only by a newer member; otherwise existing files are replaced.
  la::TExtractOptions options;
  options.Overwrite = command.Has("u") ? la::TOverwrite::Newer : la::TOverwrite::Always;
  options.JunkPaths = command.Word == "-e";
  result = la::ExtractMembers(*source, members, command.BaseFolder, options, progress, report,
                              kWho);
  return result != kResultOk ? result : selection;
}

}  // namespace

std::vector<std::string> Volumes(const std::string& path) {
  std::vector<std::string> volumes{path};
  std::size_t start = 0;
  std::size_t width = 0;
  if (PartNumber(path, start, width)) {
    const std::size_t first = std::stoul(path.substr(start, width));
    for (std::size_t number = first + 1;; ++number) {
      std::string next = path.substr(0, start) + Numbered(number, width) + path.substr(start + width);
      if (!Exists(next)) break;
      volumes.push_back(std::move(next));
    }
    return volumes;
  }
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
  return la::RunCommand(window, commandLine, output, outputSize, Syntax(), kWho,
                        [](const TCommandLine& command, const TProgress& progress,
                           TReport& report) -> std::int32_t {
                          if (command.Word == "-x" || command.Word == "-e") {
                            return Extract(command, progress, report);
                          }
                          // TODO(core): the "cannot do that" result once the core has it.
                          report.Error("unrar: this library only extracts (-x, -e)");
                          return kErrorCommandLine;
                        });
}

}  // namespace dlls::unrar

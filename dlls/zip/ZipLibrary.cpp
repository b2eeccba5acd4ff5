/*
 * Binds the ZIP reading entries to OpenZipSource, UnescapeZipName and an ExtractMem command reader
 * that uses no base folder and accepts only the switches x, o, j, q, n and --i.
 */
#include "dlls/zip/ZipLibrary.h"

#include "dlls/common/NameMatch.h"
#include "dlls/zip/ZipReader.h"

namespace dlls {
namespace {

bool ReadZipMemoryCommand(std::string_view line, TCommandLine& command) {
  std::string error;
  if (!ParseCommandLine(line, TBaseFolder::None, command, error)) return false;
  TSwitchSet switches;
  return ParseSwitches(command.Switches, "xojqn", {"--i"}, switches, error);
}

}  // namespace

const TReadingLibrary kZipReadingLibrary = {
    .Open = &OpenZipSource,
    .LiteralName = &UnescapeZipName,
    .ReadMemoryCommand = &ReadZipMemoryCommand,
};

}  // namespace dlls

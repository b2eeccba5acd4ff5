// Any command line: tokens, switches, escapes and wildcards must give an answer, never a crash
// and never a hang (wildcard matching stays polynomial).
#include <cstddef>
#include <cstdint>
#include <string>

#include "dlls/common/CommandLine.h"
#include "dlls/common/NameMatch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  // Response files would read whatever the input names; the fuzzer keeps to the line itself.
  if (line.find('@') != std::string::npos) return 0;
  dlls::TCommandLine command;
  std::string error;
  if (!dlls::ParseCommandLine(line, dlls::TBaseFolder::Detect, command, error)) return 0;
  dlls::TSwitchSet switches;
  dlls::ParseSwitches(command.Switches, "dfurjDSqvokJ0123456789", {"-FF", "--i"}, switches, error);
  for (const std::string& name : command.Names) {
    const std::string literal = dlls::UnescapeZipName(name);
    dlls::WildcardMatch(name, literal);
    dlls::WildcardMatch(name, command.Archive);
    dlls::WildcardMatch(command.Archive, name);
  }
  return 0;
}

// Shared pieces of the TAR32.DLL, 7-zip32.dll and UNRAR32.DLL tests: the libraries, a sample
// tree with the names, modes, times and links archives must carry, and trees compared with modes.
#pragma once

#include <sys/stat.h>

#include <map>
#include <string>

#include "tests/dlls/DllTestSupport.h"

namespace latest {

using namespace dllstest;  // NOLINT

const TLibrary& TarLibrary();
const TLibrary& SevenZipLibrary();
const TLibrary& UnrarLibrary();

TCommandResult RunTar(const std::string& line);
TCommandResult RunSevenZip(const std::string& line);
TCommandResult RunUnrar(const std::string& line);

// A fixture archive copied into the tests' data folder.
std::string DataFile(const std::string& name);

// Fills root with: plain, empty and Japanese-named files with set modes and nanosecond times, a
// nested folder, an empty folder, a link to a folder and a dangling link.
void MakeSampleTree(const std::string& root);
// The sample's names, as a command line lists them.
std::string SampleNames();

// Per relative path: kind, content (or link target), mtime in seconds, and permission bits
// (0 for links).
struct TModeEntry {
  TTreeEntry Entry;
  mode_t Mode;
  bool operator==(const TModeEntry&) const = default;
};
void PrintTo(const TModeEntry& entry, std::ostream* out);
std::map<std::string, TModeEntry> ScanWithModes(const std::string& root);

// The nanoseconds of a file's write time.
long MtimeNanoseconds(const std::string& path);

}  // namespace latest

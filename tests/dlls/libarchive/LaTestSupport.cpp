/*
 * Gives the archive tests one shared instance of each library, and runners that pass a command
 * line to it. Builds a fixed sample tree whose names, modes, times and links a round trip must
 * keep. ScanWithModes and MtimeNanoseconds read such a tree back. SampleNames lists only the
 * sample's top-level entries.
 */
#include "tests/dlls/libarchive/LaTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

namespace latest {

// A function-local static, built on the first call and shared by every later caller.
const TLibrary& TarLibrary() {
  static const TLibrary library("TAR32.DLL");
  return library;
}

const TLibrary& SevenZipLibrary() {
  static const TLibrary library("7-zip32.dll");
  return library;
}

const TLibrary& UnrarLibrary() {
  static const TLibrary library("UNRAR32.DLL");
  return library;
}

TCommandResult RunTar(const std::string& line) {
  return RunLibraryCommand(TarLibrary(), "Tar", line);
}

TCommandResult RunSevenZip(const std::string& line) {
  return RunLibraryCommand(SevenZipLibrary(), "SevenZip", line);
}

TCommandResult RunUnrar(const std::string& line) {
  return RunLibraryCommand(UnrarLibrary(), "Unrar", line);
}

std::string DataFile(const std::string& name) {
  return std::string(MUPAK_LA_DATA_DIR) + "/" + name;
}

namespace {

// Sets access and write times alike. AT_SYMLINK_NOFOLLOW changes a link's own times, and failures
// are ignored.
void SetTime(const std::string& path, time_t seconds, long nanoseconds) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

void MakeSampleTree(const std::string& root) {
  const struct {
    const char* Name;
    std::string Content;
    mode_t Mode;
  } files[] = {
      {"plain.txt", "some text\n", 0644},
      {"empty", "", 0600},
      {"日本語の名前.txt", "名前は日本語\n", 0640},
      {"sub/deeper/script.sh", "#!/bin/sh\necho hi\n", 0755},
      {"sub/data.bin", std::string(70000, '\x5a') + "tail", 0444},
  };
  for (const auto& file : files) {
    const std::string path = root + "/" + file.Name;
    // The parent is the path cut at its last slash, e.g. root/sub/deeper/script.sh gives
    // root/sub/deeper.
    MakeFolder(path.substr(0, path.find_last_of('/')));
    // Written before the chmod, so the 0444 data.bin gets its 70004 bytes before it turns
    // read-only.
    WriteFile(path, file.Content);
    ::chmod(path.c_str(), file.Mode);
  }
  MakeFolder(root + "/空のフォルダ");
  ::symlink("sub", (root + "/link-to-sub").c_str());
  ::symlink("nowhere", (root + "/dangling").c_str());
  // Pre-incremented, so plain.txt gets 1600003600, the next file 1600007200, and so on in array
  // order.
  time_t when = 1600000000;
  for (const auto& file : files) SetTime(root + "/" + file.Name, when += 3600, 123456789);
  // Set last, since creating script.sh inside sub/deeper moved that folder's time.
  SetTime(root + "/sub/deeper", 1500000000, 0);
}

std::string SampleNames() {
  return "\"plain.txt\" \"empty\" \"日本語の名前.txt\" \"sub\" \"空のフォルダ\" \"link-to-sub\" "
         "\"dangling\"";
}

void PrintTo(const TModeEntry& entry, std::ostream* out) {
  dllstest::PrintTo(entry.Entry, out);
  *out << ", mode " << std::oct << entry.Mode << std::dec;
}

std::map<std::string, TModeEntry> ScanWithModes(const std::string& root) {
  std::map<std::string, TModeEntry> result;
  for (const auto& [name, entry] : ScanTree(root)) {
    struct stat info {};
    ::lstat((root + "/" + name).c_str(), &info);
    // 07777 keeps permission, setuid, setgid and sticky bits. A failed lstat leaves the zeroed
    // info, so the mode is 0.
    result[name] = {entry, entry.Kind == 'l' ? 0 : info.st_mode & 07777};
  }
  return result;
}

long MtimeNanoseconds(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mtim.tv_nsec;
}

}  // namespace latest

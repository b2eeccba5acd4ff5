// Any archive: every reading entry and the self-extractor adjustment must give a result, never
// a crash, a hang or unbounded memory.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dlls/common/ArchiveEntries.h"
#include "dlls/common/Extractor.h"
#include "dlls/common/FileUtil.h"
#include "dlls/common/Report.h"
#include "dlls/zip/ZipLibrary.h"
#include "dlls/zip/ZipReader.h"
#include "dlls/zip32j/SfxAdjust.h"

namespace {

// The process id keeps parallel fuzzing processes from sharing one file. The static initialiser
// builds the name once.
std::string TempPath() {
  static const std::string path = "/tmp/dlls_archive_fuzzer." + std::to_string(::getpid()) + ".zip";
  return path;
}

void WriteInput(const std::uint8_t* data, std::size_t size) {
  // O_TRUNC makes each input replace the last one. If open fails, the file keeps the previous
  // input.
  dlls::TFd fd(::open(TempPath().c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600));
  if (fd.Valid()) dlls::WriteAll(fd.Get(), data, size);
}

void ReadEveryMember(const std::string& path) {
  std::int32_t result = 0;
  const auto reader = dlls::TZipReader::Open(path, result);
  // Open reports failure through result, which is not checked. A null reader simply ends the walk.
  if (!reader) return;
  for (const dlls::TMemberEntry& member : reader->Entries()) {
    std::string relative;
    // Both variants of the path rule run on every member name; their answers are discarded.
    dlls::SafeRelativePath(member.Name, false, relative);
    dlls::SafeRelativePath(member.Name, true, relative);
    reader->Times(member);
    reader->CheckLocalHeader(member);
    std::size_t total = 0;
    // Bounded: a member may claim to unpack to far more than the fuzzer should wait for.
    reader->Read(member, [&total](const std::uint8_t*, std::size_t length) {
      total += length;
      // Returning false stops the read once 4 MiB has arrived.
      return total < (4u << 20);
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace archiver::dllapi;  // NOLINT
  WriteInput(data, size);
  const std::string path = TempPath();
  ReadEveryMember(path);
  // The archive is read again through the library's public entry points, which have their own
  // parsing paths.
  dlls::CheckArchiveEntry(dlls::kZipReadingLibrary, path.c_str(),
                          kCheckArchiveModeZip | kCheckFullCrc);
  if (HARC handle = dlls::OpenArchiveEntry(dlls::kZipReadingLibrary, nullptr, path.c_str(),
                                           kOpenArchiveMode)) {
    TMemberInfo info{};
    platform::TFileTime time = 0;
    // Stops at the first nonzero result, whether that is the end of the list or an error.
    for (std::int32_t found = dlls::FindFirstEntry(handle, "*", &info); found == 0;
         found = dlls::FindNextEntry(handle, &info)) {
      dlls::GetWriteTimeEntry(handle, &time);
      dlls::GetAccessTimeEntry(handle, &time);
      dlls::GetCreateTimeEntry(handle, &time);
    }
    dlls::CloseArchiveEntry(handle);
  }
  std::vector<std::uint8_t> buffer(1 << 16);
  std::uint32_t written = 0;
  // The path and the "*" pattern are quoted, as the extraction entry expects a command line; the
  // 64 KiB buffer bounds the output.
  const std::string line = "\"" + path + "\" \"*\"";
  dlls::ExtractMemEntry(dlls::kZipReadingLibrary, nullptr, line.c_str(), buffer.data(),
                        static_cast<std::uint32_t>(buffer.size()), nullptr, nullptr, &written);
  dlls::TReport report;
  dlls::AdjustSelfExtractor(path, report);
  // The members are read again after the self-extractor adjustment, which works on the file at
  // path.
  ReadEveryMember(path);
  return 0;
}

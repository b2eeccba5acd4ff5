// Any archive read through the libarchive unit as tar, 7z and RAR: opening, listing, reading
// every member (again out of order, so that reopening is exercised), walking and the RAR5 header
// probe must give a result, never a crash, a hang or unbounded memory.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "dlls/common/FileUtil.h"
#include "dlls/libarchive/LaSource.h"
#include "dlls/libarchive/Rar5Headers.h"

namespace {

std::string TempPath() {
  static const std::string path =
      "/tmp/dlls_libarchive_fuzzer." + std::to_string(::getpid()) + ".bin";
  return path;
}

void WriteInput(const std::uint8_t* data, std::size_t size) {
  dlls::TFd fd(::open(TempPath().c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600));
  if (fd.Valid()) dlls::WriteAll(fd.Get(), data, size);
}

// Bounded: a member may claim to unpack to far more than the fuzzer should wait for.
dlls::TMemberSource::TSink Bounded() {
  return [total = std::size_t{0}](const std::uint8_t*, std::size_t length) mutable {
    total += length;
    return total < (4u << 20);
  };
}

void ReadAs(const std::string& path, dlls::la::TFormats formats) {
  dlls::TResult result;
  const auto source = dlls::la::TLaSource::Open({path}, formats, result);
  if (!source) return;
  const std::vector<dlls::TMember>& members = source->Members();
  for (const dlls::TMember& member : members) source->Read(member, Bounded());
  for (auto it = members.rbegin(); it != members.rend(); ++it) source->Read(*it, Bounded());
  static_cast<void>(source->Walk(
      [](const dlls::TMember& member, archive_entry*, const dlls::la::TLaSource::TReadData& read) {
        return member.Position % 2 == 0 ? read(Bounded()) : dlls::TResult{};
      }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteInput(data, size);
  const std::string path = TempPath();
  ReadAs(path, dlls::la::TFormats::Tar);
  ReadAs(path, dlls::la::TFormats::SevenZip);
  ReadAs(path, dlls::la::TFormats::Rar);
  for (std::int64_t offset : {0, 8, 20}) dlls::la::Rar5FileEncrypted(path, offset);
  return 0;
}

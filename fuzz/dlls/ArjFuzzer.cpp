// Any ARJ archive: the header walk and every member's extraction must give a result, never a
// crash, a hang or a read past a record; and any bytes as method-4 data likewise.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "dlls/arj/ArjDecoders.h"
#include "dlls/arj/ArjReader.h"
#include "dlls/common/FileUtil.h"

namespace {

void ReadArchive(int fd) {
  dlls::arj::TArjReader reader;
  if (!reader.Open(fd).Ok()) return;
  std::uint64_t total = 0;
  const dlls::arj::TDataSink sink = [&](std::span<const std::uint8_t> bytes) -> dlls::TResult {
    // A member may claim up to 4 GiB; the fuzzer stops decoding well before that.
    total += bytes.size();
    if (total > (1u << 24)) return {dlls::kErrorTooLarge, "enough"};
    return {};
  };
  for (bool atEnd = false;;) {
    dlls::arj::TArjMember member;
    if (!reader.Next(member, atEnd).Ok() || atEnd) return;
    total = 0;
    (void)reader.Extract(member, sink);
  }
}

void DecodeRaw(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  const dlls::arj::TPackedSource source = [&](std::uint8_t* buffer, std::size_t want) {
    const std::size_t take = std::min(want, size - at);
    std::memcpy(buffer, data + at, take);
    at += take;
    return take;
  };
  const dlls::arj::TDataSink sink = [](std::span<const std::uint8_t>) -> dlls::TResult {
    return {};
  };
  (void)dlls::arj::DecodeFastest(source, 1u << 16, sink);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const dlls::TFd fd(::memfd_create("arj", MFD_CLOEXEC));
  if (!fd.Valid() || dlls::WriteAll(fd.Get(), data, size) != 0) return 0;
  ReadArchive(fd.Get());
  DecodeRaw(data, size);
  return 0;
}

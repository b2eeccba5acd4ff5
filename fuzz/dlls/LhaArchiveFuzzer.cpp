// Any LHA archive: UNLHA32.DLL's member source (liblhasa's headers and decoders, our layout
// check) lists it and reads every member to a result, never a crash, a hang or unbounded memory.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "dlls/common/FileUtil.h"
#include "dlls/unlha32/LhaSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const dlls::TFd fd(::memfd_create("lzh", MFD_CLOEXEC));
  if (!fd.Valid() || dlls::WriteAll(fd.Get(), data, size) != 0) return 0;
  std::int32_t result = 0;
  const auto source = dlls::OpenLhaSource("/proc/self/fd/" + std::to_string(fd.Get()), result);
  if (!source) return 0;
  for (const dlls::TMember& member : source->Members()) {
    std::uint64_t total = 0;
    (void)source->CheckHeader(member);
    // Members may claim gigabytes; the fuzzer stops reading each well before that.
    (void)source->Read(member, [&](const std::uint8_t*, std::size_t got) {
      total += got;
      return total < (1u << 24);
    });
  }
  return 0;
}

#include "dlls/lha/LhaLayout.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "dlls/common/FileUtil.h"

namespace dlls::lha {
namespace {

constexpr std::size_t kFixed = 28;          // enough of any header level for its sizes
constexpr std::uint64_t kSearch = 1 << 16;  // how far a self-extractor stub may reach

std::uint32_t U16(const std::uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8;
}
std::uint32_t U32(const std::uint8_t* bytes) {
  return U16(bytes) | U16(bytes + 2) << 16;
}

// Whether a header starts here: a method "-xxx-" and a known level.
bool LooksLikeHeader(const std::uint8_t* bytes) {
  return bytes[2] == '-' && bytes[6] == '-' && (bytes[3] == 'l' || bytes[3] == 'p') &&
         bytes[20] <= 3;
}

TResult Broken() {
  return {kErrorBrokenArchive, "The LHA archive is damaged: a header does not fit"};
}

}  // namespace

TResult LhaSpans(int fd, std::vector<TLhaSpan>& spans) {
  spans.clear();
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return SystemFailure(kErrorFileOpen, "Cannot read the archive", errno);
  const auto fileSize = static_cast<std::uint64_t>(info.st_size);
  std::vector<std::uint8_t> start(static_cast<std::size_t>(std::min(fileSize, kSearch)));
  if (!start.empty())
    if (const int error = PReadAll(fd, start.data(), start.size(), 0); error != 0)
      return SystemFailure(kErrorFileOpen, "Cannot read the archive", error);
  std::uint64_t at = fileSize <= 1 ? fileSize : kSearch;
  for (std::size_t i = 0; i + kFixed <= start.size(); ++i) {
    if (LooksLikeHeader(start.data() + i)) {
      at = i;
      break;
    }
  }
  if (at == kSearch) return {kErrorUnknownType, "Not an LHA archive"};
  while (at < fileSize) {
    std::uint8_t head[kFixed] = {};
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kFixed, fileSize - at));
    if (const int error = PReadAll(fd, head, want, at); error != 0)
      return SystemFailure(kErrorFileOpen, "Cannot read the archive", error);
    if (head[0] == 0) break;  // the end mark
    if (want < 22) return Broken();
    if (!LooksLikeHeader(head)) break;  // whatever follows the members (padding of a copy)
    std::uint64_t headerSize = 0;
    switch (head[20]) {
      case 0:
      case 1:
        headerSize = head[0] + 2u;
        break;
      case 2:
        headerSize = U16(head);
        break;
      default:
        if (want < kFixed) return Broken();
        headerSize = U32(head + 24);
        break;
    }
    // Level 1 counts its extended headers in the packed size.
    const std::uint64_t length = headerSize + U32(head + 7);
    if (headerSize < 22 || length > fileSize - at) return Broken();
    spans.push_back({at, length});
    at += length;
  }
  return {};
}

}  // namespace dlls::lha

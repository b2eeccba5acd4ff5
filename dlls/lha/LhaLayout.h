// Where each member of an LHA archive lies (header and data), found from the headers' own
// size fields at every level, so that members can be copied unchanged into a rewritten archive.
#pragma once

#include <cstdint>
#include <vector>

#include "dlls/common/Result.h"

namespace dlls::lha {

struct TLhaSpan {
  std::uint64_t Offset = 0;
  std::uint64_t Length = 0;  // header and data
};

// The members of the archive open as fd, in order, behind any leading stub, up to the end mark
// (or bytes that are no header); a header or member that does not fit the file is a broken
// archive.
[[nodiscard]] TResult LhaSpans(int fd, std::vector<TLhaSpan>& spans);

}  // namespace dlls::lha

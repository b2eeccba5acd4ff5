// The decoders of ARJ member data: methods 1 to 3 (LZ77 with static Huffman blocks, which is the
// -lh7- format, decoded by liblhasa) and method 4 (LZ77 with fixed variable-length codes, ours).
// Both pull packed bytes from a source and push exactly the original size to a sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "dlls/common/Result.h"

namespace dlls::arj {

// Fills the buffer with packed bytes; answers how many (0 at the end of the packed data).
using TPackedSource = std::function<std::size_t(std::uint8_t* buffer, std::size_t size)>;
// Receives decoded bytes in order.
using TDataSink = std::function<TResult(std::span<const std::uint8_t>)>;

// Method 1, 2 or 3. Data that ends before the original size is a broken archive.
[[nodiscard]] TResult DecodeHuffman(const TPackedSource& source, std::uint32_t original,
                                    const TDataSink& sink);
// Method 4. Data that ends early or points before its start is a broken archive.
[[nodiscard]] TResult DecodeFastest(const TPackedSource& source, std::uint32_t original,
                                    const TDataSink& sink);

}  // namespace dlls::arj

// Static Huffman codes as LHA's block format stores them: code lengths limited to a maximum,
// and canonical codes (shorter codes first, equal lengths in symbol order) from the lengths.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace dlls::lha {

// Lengths of at most maxBits for the frequencies; unused symbols get 0. With fewer than two
// used symbols every length is 0: the format writes such a tree as its single symbol.
std::vector<std::uint8_t> HuffmanLengths(std::span<const std::uint32_t> freq, int maxBits);

// The canonical code of each symbol with a non-zero length.
std::vector<std::uint16_t> CanonicalCodes(std::span<const std::uint8_t> lengths);

}  // namespace dlls::lha

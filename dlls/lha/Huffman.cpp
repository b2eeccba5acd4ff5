/*
 * Makes Huffman code lengths no longer than a limit by building an unlimited tree. While that tree
 * is too deep, it halves every used frequency and builds again. Canonical codes are then handed
 * out from the lengths.
 */
#include "dlls/lha/Huffman.h"

#include <algorithm>
#include <cstddef>

namespace dlls::lha {
namespace {

// Plain Huffman depths by the two-queue method over the used symbols sorted by frequency.
std::vector<std::uint8_t> UnlimitedLengths(std::span<const std::uint32_t> freq,
                                           const std::vector<std::size_t>& used) {
  const std::size_t leaves = used.size();
  std::vector<std::uint64_t> weight(2 * leaves - 1);
  std::vector<std::size_t> parent(2 * leaves - 1, 0);
  for (std::size_t i = 0; i < leaves; ++i) weight[i] = freq[used[i]];
  std::size_t nextLeaf = 0, nextNode = leaves, made = leaves;
  // Leaves come sorted by weight, and nodes are made in non-decreasing weight order, so the
  // smallest is always at the front of one queue; ties favour the leaf. Example: weights 1,1,2
  // first make a node of 2. The root then joins leaf 2 with that node, giving lengths 2,2,1.
  const auto takeSmallest = [&] {
    if (nextLeaf < leaves && (nextNode >= made || weight[nextLeaf] <= weight[nextNode]))
      return nextLeaf++;
    return nextNode++;
  };
  while (made < 2 * leaves - 1) {
    const std::size_t a = takeSmallest();
    const std::size_t b = takeSmallest();
    weight[made] = weight[a] + weight[b];
    parent[a] = parent[b] = made;
    ++made;
  }
  // Nodes are made after their children, so depths follow from the root downwards.
  std::vector<std::uint8_t> depth(2 * leaves - 1, 0);
  // Going down by index reaches each parent before its children; the root keeps depth 0.
  for (std::size_t node = 2 * leaves - 1; node-- > 0;)
    if (node != 2 * leaves - 2) depth[node] = static_cast<std::uint8_t>(depth[parent[node]] + 1);
  std::vector<std::uint8_t> lengths(freq.size(), 0);
  for (std::size_t i = 0; i < leaves; ++i) lengths[used[i]] = depth[i];
  return lengths;
}

}  // namespace

std::vector<std::uint8_t> HuffmanLengths(std::span<const std::uint32_t> freq, int maxBits) {
  std::vector<std::uint32_t> scaled(freq.begin(), freq.end());
  std::vector<std::size_t> used;
  for (std::size_t i = 0; i < scaled.size(); ++i)
    if (scaled[i] != 0) used.push_back(i);
  // With no used symbol, or only one, there is no tree to build.
  if (used.size() < 2) return std::vector<std::uint8_t>(freq.size(), 0);
  for (;;) {
    std::stable_sort(used.begin(), used.end(),
                     [&](std::size_t a, std::size_t b) { return scaled[a] < scaled[b]; });
    std::vector<std::uint8_t> lengths = UnlimitedLengths(scaled, used);
    // Halving rounds up, so a frequency of 1 stays 1 and no used symbol drops out.
    if (*std::max_element(lengths.begin(), lengths.end()) <= maxBits) return lengths;
    // Too deep: flatten the frequencies (keeping every used symbol) and build again.
    for (std::size_t symbol : used) scaled[symbol] = (scaled[symbol] + 1) / 2;
  }
}

std::vector<std::uint16_t> CanonicalCodes(std::span<const std::uint8_t> lengths) {
  std::uint32_t count[18] = {};
  for (std::uint8_t length : lengths) ++count[length];
  count[0] = 0;
  std::uint32_t start[18] = {};
  // Each length's first code follows the last code of the shorter length, shifted left one bit.
  // For example, lengths 2,1,2 give start 0 for length 1 and 2 for length 2, so the codes are 10,
  // 0 and 11.
  for (int bits = 1; bits < 17; ++bits) start[bits + 1] = (start[bits] + count[bits]) << 1;
  std::vector<std::uint16_t> codes(lengths.size(), 0);
  for (std::size_t i = 0; i < lengths.size(); ++i)
    if (lengths[i] != 0) codes[i] = static_cast<std::uint16_t>(start[lengths[i]]++);
  return codes;
}

}  // namespace dlls::lha

// The byte arithmetic the row filters and their scoring share.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace gldpng {

// Left if its distance is smallest or tied, else up unless upper-left is strictly nearer;
// written with selects, not branches, because noisy images defeat branch prediction.
inline int PaethPredictor(int a, int b, int c) {
  const int p = b - c;
  const int q = a - c;
  const int pa = std::abs(p);
  const int pb = std::abs(q);
  const int pc = std::abs(p + q);
  int predictor = pb < pa ? b : a;
  const int nearest = pb < pa ? pb : pa;
  predictor = pc < nearest ? c : predictor;
  return predictor;
}

inline std::uint8_t Byte(int v) {
  return static_cast<std::uint8_t>(v);
}

}  // namespace gldpng

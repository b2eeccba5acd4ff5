// Test images for the PNG benchmarks, libpng as the peer, and a timer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pngbench {

using Bytes = std::vector<std::uint8_t>;

struct Image {
  std::string Name;
  int Width = 0, Height = 0;
  int ColorType = 2;  // PNG colour type: 2 RGB, 6 RGBA, 3 palette
  bool Interlaced = false;
  Bytes Pixels;  // PNG sample order, rows packed
  int Channels() const { return ColorType == 2 ? 3 : ColorType == 6 ? 4 : 1; }
  std::size_t PixelBytes() const { return Pixels.size(); }
};

// A photo-like picture: smooth gradients with some noise.
Image MakeImage(const std::string& name, int size, int colorType, bool interlaced);

// libpng encoding at level 6 with the given filters (PNG_ALL_FILTERS, PNG_FILTER_NONE).
Bytes EncodeWithLibpng(const Image& image, int filters);
// libpng decoding into its native layout (no transforms); returns the bytes written.
std::size_t DecodeWithLibpng(const Bytes& png, Bytes& out);
// The concatenated IDAT payload of a PNG.
Bytes IdatData(const Bytes& png);

// The best of runs timings of each function, in seconds; the functions take turns, so a
// machine whose load changes treats them alike.
std::vector<double> BestSecondsInterleaved(int runs, const std::vector<std::function<void()>>& fns);
// The same in seconds of the calling thread's processor time: steadier than the clock on a
// busy machine, for work done on one thread.
std::vector<double> BestCpuSecondsInterleaved(int runs,
                                              const std::vector<std::function<void()>>& fns);

}  // namespace pngbench

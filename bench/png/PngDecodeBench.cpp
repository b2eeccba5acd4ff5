// Decoding throughput of our reader against libpng and against raw zlib inflate of the same
// image data, in MB/s of pixels.
#include <zlib.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "bench/png/PngBenchSupport.h"
#include "framework/Streams.h"
#include "png/GLDPNGStream.h"

namespace {

using pngbench::Bytes;

// Inflates the whole zlib stream in one go: the floor any PNG decoder stands on.
void RawInflate(const Bytes& idat, Bytes& out) {
  z_stream zs{};
  inflateInit(&zs);
  zs.next_in = const_cast<Bytef*>(idat.data());
  zs.avail_in = static_cast<uInt>(idat.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&zs, Z_FINISH);
  inflateEnd(&zs);
  if (result != Z_STREAM_END) throw std::runtime_error("raw inflate failed");
}

}  // namespace

int main(int argc, char** argv) {
  const int size = argc > 1 ? std::atoi(argv[1]) : 4096;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const pngbench::Image images[] = {
      pngbench::MakeImage("RGB", size, 2, false),
      pngbench::MakeImage("RGBA", size, 6, false),
      pngbench::MakeImage("palette", size, 3, false),
      pngbench::MakeImage("Adam7 RGB", size, 2, true),
  };
  std::printf("PNG decoding, %dx%d, MB/s of pixels (best of %d)\n", size, size, runs);
  // "1 thread" is our reader with the inflating thread switched off, as small images and
  // streams not in memory are always read.
  std::printf("%-10s %10s %10s %10s %10s %12s %12s %16s\n", "image", "ours", "1 thread", "libpng",
              "zlib", "vs libpng", "vs zlib", "1 thread vs zlib");
  const std::string only = argc > 3 ? argv[3] : "";  // one image by name, for profiling
  for (const pngbench::Image& image : images) {
    if (!only.empty() && image.Name != only) continue;
    const Bytes png = pngbench::EncodeWithLibpng(image, 0xF8 /* PNG_ALL_FILTERS */);
    const Bytes idat = pngbench::IdatData(png);
    Bytes scratch;
    const std::size_t rawSize = [&] {
      std::size_t n = 0;
      z_stream zs{};
      inflateInit(&zs);
      Bytes chunk(1 << 20);
      zs.next_in = const_cast<Bytef*>(idat.data());
      zs.avail_in = static_cast<uInt>(idat.size());
      int r = Z_OK;
      while (r == Z_OK) {
        zs.next_out = chunk.data();
        zs.avail_out = static_cast<uInt>(chunk.size());
        r = inflate(&zs, Z_NO_FLUSH);
        n += chunk.size() - zs.avail_out;
      }
      inflateEnd(&zs);
      return n;
    }();
    Bytes raw(rawSize);
    framework::TMemoryStream stream(png);
    framework::TBitmap bitmap;
    framework::TBitmap mask;
    const auto decode = [&](bool threaded) {
      stream.SetPosition(0);
      gldpng::TGLDPNGReadStream reader;
      reader.AlphaBitmap = &mask;
      reader.AllowInflateThread = threaded;
      reader.Run(&bitmap, stream);
    };
    const auto times = pngbench::BestSecondsInterleaved(
        runs, {[&] { decode(true); }, [&] { decode(false); },
               [&] { pngbench::DecodeWithLibpng(png, scratch); }, [&] { RawInflate(idat, raw); }});
    const double ours = times[0], single = times[1], libpng = times[2], zlib = times[3];
    const double mb = static_cast<double>(image.PixelBytes()) / 1e6;
    std::printf("%-10s %10.1f %10.1f %10.1f %10.1f %11.2fx %11.2fx %15.2fx\n", image.Name.c_str(),
                mb / ours, mb / single, mb / libpng, mb / zlib, libpng / ours, zlib / ours,
                zlib / single);
  }
  return 0;
}

/*
 * Builds repeatable test images, runs libpng as the comparison encoder and decoder entirely in
 * memory, extracts the compressed image data from an encoded file, and times functions. MakeImage
 * draws its noise from a fixed-seed linear congruential generator, so every run and every encoder
 * sees identical pixels. EncodeWithLibpng appends libpng's output to a Bytes vector through
 * WriteCallback. DecodeWithLibpng feeds libpng through ReadCallback and a ReadState cursor. On any
 * libpng error, both paths longjmp back to their setjmp point, free the libpng structures and
 * throw. The two timing functions share BestInterleaved and differ only in the clock they hand it.
 */
#include "bench/png/PngBenchSupport.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace pngbench {

Image MakeImage(const std::string& name, int size, int colorType, bool interlaced) {
  Image image;
  image.Name = name;
  image.Width = image.Height = size;
  image.ColorType = colorType;
  image.Interlaced = interlaced;
  const int channels = image.Channels();
  image.Pixels.resize(static_cast<std::size_t>(size) * size * channels);
  // The seed is fixed, so equal arguments always give byte-identical pixels, and benchmarks can
  // compare encoders on the same data.
  std::uint32_t seed = 12345;
  std::size_t i = 0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      for (int c = 0; c < channels; ++c) {
        seed = seed * 1103515245u + 12345u;
        // The noise is 0..7, taken from bits 16-18 of the new generator state.
        const int noise = static_cast<int>((seed >> 16) & 7);
        // Palette images get 64-pixel blocks whose index steps by 13 with the low three bits
        // cleared: block (1,2) gives 39 & 0xF8 = 32. Other types get gradients whose slope along x
        // grows with the channel, offset by 40 per channel.
        const int base =
            colorType == 3 ? ((x / 64 + y / 64) * 13) & 0xF8 : (x * (c + 1) / 16 + y / 8 + c * 40);
        // A fourth channel (RGBA alpha) ignores the gradient and runs 192..255 by the XOR pattern;
        // other sums wrap modulo 256 in the cast.
        image.Pixels[i++] =
            static_cast<std::uint8_t>(c == 3 ? 255 - ((x ^ y) & 0x3F) : base + noise);
      }
    }
  }
  return image;
}

namespace {

void WriteCallback(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void FlushCallback(png_structp) {}

struct ReadState {
  const Bytes* data;
  std::size_t pos;
};
void ReadCallback(png_structp png, png_bytep out, png_size_t n) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  // png_error longjmps to the decoder's setjmp, so a truncated file ends in the runtime_error
  // thrown there.
  if (state->pos + n > state->data->size()) png_error(png, "short");
  std::memcpy(out, state->data->data() + state->pos, n);
  state->pos += n;
}

}  // namespace

Bytes EncodeWithLibpng(const Image& image, int filters) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng jumps back here on any error raised after this call; the structures are freed before
  // the exception leaves.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng encoding failed");
  }
  png_set_write_fn(png, &out, WriteCallback, FlushCallback);
  png_set_compression_level(png, 6);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width),
               static_cast<png_uint_32>(image.Height), 8, image.ColorType,
               image.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_color palette[256];
  if (image.ColorType == 3) {
    for (int i = 0; i < 256; ++i) {
      // Entry i is red i, green 255-i, blue i/2; ToBitmap in the encode benchmark builds the same
      // colours for our writer.
      palette[i] = png_color{static_cast<png_byte>(i), static_cast<png_byte>(255 - i),
                             static_cast<png_byte>(i / 2)};
    }
    png_set_PLTE(png, info, palette, 256);
  }
  png_write_info(png, info);
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.Height));
  const std::size_t stride = static_cast<std::size_t>(image.Width) * image.Channels();
  for (int y = 0; y < image.Height; ++y) {
    // Rows point straight into image.Pixels; libpng's row type is non-const, hence the cast.
    rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(image.Pixels.data() + stride * y);
  }
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::size_t DecodeWithLibpng(const Bytes& data, Bytes& out) {
  ReadState state{&data, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error("libpng decoding failed");
  }
  png_set_read_fn(png, &state, ReadCallback);
  png_read_info(png, info);
  // Adam7 files are deinterlaced by libpng within png_read_image; png_read_update_info must follow
  // so png_get_rowbytes reports the stride after handling.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t stride = png_get_rowbytes(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  out.resize(stride * height);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = out.data() + stride * y;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return out.size();
}

Bytes IdatData(const Bytes& png) {
  Bytes idat;
  // Starts after the 8-byte signature. Each chunk is a 4-byte big-endian length, a 4-byte type,
  // the data and a 4-byte CRC, hence the step of 12 plus length. The loop stops once fewer than 12
  // bytes remain.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = (static_cast<std::size_t>(png[at]) << 24) | (png[at + 1] << 16) |
                               (png[at + 2] << 8) | png[at + 3];
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) {
      idat.insert(idat.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    }
    at += 12 + length;
  }
  return idat;
}

namespace {

// Each round runs every function once, in order, and keeps each one's smallest elapsed time. best
// starts at 1e30, so with runs of zero or less that is what every entry returns.
std::vector<double> BestInterleaved(int runs, const std::vector<std::function<void()>>& fns,
                                    const std::function<double()>& now) {
  std::vector<double> best(fns.size(), 1e30);
  for (int i = 0; i < runs; ++i) {
    for (std::size_t f = 0; f < fns.size(); ++f) {
      const double start = now();
      fns[f]();
      best[f] = std::min(best[f], now() - start);
    }
  }
  return best;
}

}  // namespace

std::vector<double> BestSecondsInterleaved(int runs,
                                           const std::vector<std::function<void()>>& fns) {
  return BestInterleaved(runs, fns, [] {
    // steady_clock's epoch is arbitrary but fixed, so only the differences BestInterleaved takes
    // are meaningful.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  });
}

std::vector<double> BestCpuSecondsInterleaved(int runs,
                                              const std::vector<std::function<void()>>& fns) {
  return BestInterleaved(runs, fns, [] {
    timespec t{};
    // Counts only the calling thread's processor time, so work a function hands to other threads
    // is not included.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  });
}

}  // namespace pngbench

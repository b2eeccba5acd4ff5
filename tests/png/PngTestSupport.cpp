/*
 * Builds PNG datastreams by hand, decodes PNG bytes with libpng as the reference, and turns the
 * reader's bitmap and mask into the same 8-bit RGBA layout so tests can compare plain byte
 * vectors. PngBuilder appends to one buffer in call order and checks nothing, so callers choose
 * the signature, the chunk order and the CRC damage. DecodeWithLibpng runs a setjmp-based routine
 * through a Reference record. That record carries the input cursor, the header values, the
 * malloc'd pixel buffer and libpng's last error text; single-colour tRNS keys are applied
 * afterwards in C++.
 */
#include "tests/png/PngTestSupport.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pngtest {

// Reads the whole file in binary mode and throws runtime_error with the path when it cannot be
// opened, so a missing fixture is never decoded as empty data.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string DataDir() {
  return MUPAK_TEST_DATA_DIR;
}

std::string SuiteDir() {
  return DataDir() + "/pngsuite";
}

// Most significant byte first, as PNG stores integers. For example, 45455 gives 00 00 B1 8F.
Bytes Be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

Bytes Be16(std::uint16_t v) {
  return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// Uses zlib level 9. The buffer is first sized by compressBound, then cut to the length compress2
// writes back through size. Any zlib failure throws.
Bytes Compress(const Bytes& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
    throw std::runtime_error("compress failed");
  }
  out.resize(size);
  return out;
}

// Puts filter byte 0 (None) before each row. Two rows of two bytes give six bytes: 0 a b 0 c d.
Bytes NoneFilteredRows(const std::vector<Bytes>& rows) {
  Bytes out;
  for (const Bytes& row : rows) {
    out.push_back(0);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// With signature false the data starts directly with the first chunk, which the reader must reject
// as not PNG.
PngBuilder::PngBuilder(bool signature) {
  if (signature) data_ = {137, 80, 78, 71, 13, 10, 26, 10};
}

// The length field counts only the data. The CRC is zlib's crc32 over type plus data, not over the
// length. When goodCrc is false the CRC is XORed with a nonzero constant, so it can never match. A
// chunk with no data takes 12 bytes.
PngBuilder& PngBuilder::Chunk(const std::string& type, const Bytes& data, bool goodCrc) {
  const Bytes length = Be32(static_cast<std::uint32_t>(data.size()));
  data_.insert(data_.end(), length.begin(), length.end());
  Bytes typeAndData(type.begin(), type.end());
  typeAndData.insert(typeAndData.end(), data.begin(), data.end());
  data_.insert(data_.end(), typeAndData.begin(), typeAndData.end());
  std::uint32_t crc = static_cast<std::uint32_t>(
      crc32(crc32(0, nullptr, 0), typeAndData.data(), static_cast<uInt>(typeAndData.size())));
  if (!goodCrc) crc ^= 0xDEADBEEF;
  const Bytes crcBytes = Be32(crc);
  data_.insert(data_.end(), crcBytes.begin(), crcBytes.end());
  return *this;
}

// The 13 IHDR bytes go out in PNG order: width, height, depth, colour type, compression, filter,
// interlace. The parameter list puts interlace earlier only so that the later ones can default.
PngBuilder& PngBuilder::Header(std::uint32_t width, std::uint32_t height, int depth, int colorType,
                               int interlace, int compression, int filter) {
  Bytes data = Be32(width);
  const Bytes h = Be32(height);
  data.insert(data.end(), h.begin(), h.end());
  data.insert(data.end(),
              {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colorType),
               static_cast<std::uint8_t>(compression), static_cast<std::uint8_t>(filter),
               static_cast<std::uint8_t>(interlace)});
  return Chunk("IHDR", data);
}

PngBuilder& PngBuilder::Image(const Bytes& filteredRows) {
  return Chunk("IDAT", Compress(filteredRows));
}

// Compresses once, then cuts the zlib stream into consecutive IDAT chunks, with the last holding
// the remainder. For example, 612 bytes in pieces of 256 give 256, 256 and 100.
PngBuilder& PngBuilder::ImageSplit(const Bytes& filteredRows, std::size_t pieceSize) {
  const Bytes z = Compress(filteredRows);
  for (std::size_t at = 0; at < z.size(); at += pieceSize) {
    Chunk("IDAT",
          Bytes(z.begin() + static_cast<std::ptrdiff_t>(at),
                z.begin() + static_cast<std::ptrdiff_t>(std::min(z.size(), at + pieceSize))));
  }
  return *this;
}

// Keyword, one zero byte as separator, then the text with no terminator.
PngBuilder& PngBuilder::Text(const std::string& keyword, const std::string& text) {
  Bytes data(keyword.begin(), keyword.end());
  data.push_back(0);
  data.insert(data.end(), text.begin(), text.end());
  return Chunk("tEXt", data);
}

PngBuilder& PngBuilder::End() {
  return Chunk("IEND", {});
}

namespace {

// State that DecodeC and the libpng callbacks share through the io and error pointers. After
// DecodeC, pixels belongs to the caller on success and on failure alike.
struct Reference {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
  png_uint_32 width = 0, height = 0;
  int colorType = 0, bitDepth = 0;
  bool singleTrns = false;
  png_color_16 trns{};
  unsigned char* pixels = nullptr;  // malloc'd, 4 bytes per pixel
  char error[256] = {};
};

// Serves libpng from the byte buffer. A read past the end raises a libpng error, which ends
// decoding with "read past end".
void ReadCallback(png_structp png, png_bytep out, png_size_t n) {
  auto* ref = static_cast<Reference*>(png_get_io_ptr(png));
  if (ref->pos + n > ref->size) png_error(png, "read past end");
  std::memcpy(out, ref->data + ref->pos, n);
  ref->pos += n;
}

// Keeps at most 255 characters; the last byte stays zero from initialisation. It then longjmps
// back to DecodeC's setjmp, since libpng's error handler must not return.
void ErrorCallback(png_structp png, png_const_charp message) {
  auto* ref = static_cast<Reference*>(png_get_error_ptr(png));
  std::strncpy(ref->error, message, sizeof(ref->error) - 1);
  png_longjmp(png, 1);
}

// Warnings are dropped so that only real errors fail a decode.
void WarningCallback(png_structp, png_const_charp) {}

// Plain C frame for setjmp: no objects with destructors live here.
bool DecodeC(Reference* ref) {
  // Requested transforms: 16-bit samples cut to 8 bits, palettes expanded to RGB (with tRNS as
  // alpha), low gray depths widened to 8 bits, gray copied to RGB, and an opaque filler added when
  // there is no alpha. Every output pixel is therefore 4 bytes. A single-colour tRNS on gray or
  // RGB is not passed to libpng; it is stored for DecodeWithLibpng to apply.
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, ref, ErrorCallback, WarningCallback);
  png_infop info = png_create_info_struct(png);
  png_bytep* rows = nullptr;
  // Target of ErrorCallback's longjmp. rows is still null if the error came before it was
  // allocated, and ref->pixels is left for the caller to free.
  if (setjmp(png_jmpbuf(png))) {
    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, ref, ReadCallback);
  png_read_info(png, info);
  ref->width = png_get_image_width(png, info);
  ref->height = png_get_image_height(png, info);
  ref->colorType = png_get_color_type(png, info);
  ref->bitDepth = png_get_bit_depth(png, info);
  png_set_strip_16(png);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (ref->colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(png);
    if (trns) png_set_tRNS_to_alpha(png);
  } else if (trns && !(ref->colorType & PNG_COLOR_MASK_ALPHA)) {
    png_color_16p value = nullptr;
    png_get_tRNS(png, info, nullptr, nullptr, &value);
    ref->singleTrns = true;
    ref->trns = *value;
  }
  if (ref->colorType == PNG_COLOR_TYPE_GRAY && ref->bitDepth < 8)
    png_set_expand_gray_1_2_4_to_8(png);
  if (!(ref->colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  // The filler is added only when the output would otherwise have three channels: no alpha in the
  // colour type and no palette tRNS turned into alpha.
  if (!(ref->colorType & PNG_COLOR_MASK_ALPHA) &&
      !(ref->colorType == PNG_COLOR_TYPE_PALETTE && trns)) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  // Makes png_read_image undo Adam7 interlacing, so rows arrive complete and top-down.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // One block of 4 × width × height bytes; each row pointer addresses its slice in top-down order.
  ref->pixels = static_cast<unsigned char*>(std::malloc(std::size_t{4} * ref->width * ref->height));
  rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * ref->height));
  for (png_uint_32 y = 0; y < ref->height; ++y)
    rows[y] = ref->pixels + std::size_t{4} * ref->width * y;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  std::free(rows);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

Rgba DecodeWithLibpng(const Bytes& png) {
  Reference ref;
  ref.data = png.data();
  ref.size = png.size();
  const bool ok = DecodeC(&ref);
  // Takes ownership before the error check, so a buffer allocated before a failure is freed too.
  std::unique_ptr<unsigned char, decltype(&std::free)> owned(ref.pixels, &std::free);
  if (!ok) throw std::runtime_error(std::string("libpng: ") + ref.error);
  Rgba out;
  out.Width = static_cast<int>(ref.width);
  out.Height = static_cast<int>(ref.height);
  out.Pixels.assign(ref.pixels, ref.pixels + std::size_t{4} * ref.width * ref.height);
  // Reduces the key the way the transforms reduced the pixels. A 16-bit key loses its low byte,
  // and low gray depths are scaled to 0..255: 4-bit gray 5 becomes 85, 2-bit gray 2 becomes 170,
  // 1-bit gray 1 becomes 255. Any pixel whose three colour bytes equal the key then gets alpha 0.
  if (ref.singleTrns) {
    // The single transparent colour, reduced to 8 bits per sample.
    const int shift = ref.bitDepth == 16 ? 8 : 0;
    std::uint8_t key[3];
    if (ref.colorType & PNG_COLOR_MASK_COLOR) {
      key[0] = static_cast<std::uint8_t>(ref.trns.red >> shift);
      key[1] = static_cast<std::uint8_t>(ref.trns.green >> shift);
      key[2] = static_cast<std::uint8_t>(ref.trns.blue >> shift);
    } else {
      const int scale = ref.bitDepth == 1   ? 255
                        : ref.bitDepth == 2 ? 85
                        : ref.bitDepth == 4 ? 17
                                            : 1;
      const auto g = static_cast<std::uint8_t>((ref.trns.gray >> shift) * scale);
      key[0] = key[1] = key[2] = g;
    }
    for (std::size_t i = 0; i < out.Pixels.size(); i += 4) {
      if (std::memcmp(&out.Pixels[i], key, 3) == 0) out.Pixels[i + 3] = 0;
    }
  }
  return out;
}

// Alpha comes from the mask when hasAlpha is set and a mask is given, as 255 minus the mask byte,
// so mask 0 is opaque. Otherwise it comes from the bitmap's transparent colour. A palette-index
// key is compared with the raw pixel value through its low byte; a colour key is compared with the
// pixel's low 24 bits.
Rgba ToRgba(const framework::TBitmap& bitmap, const framework::TBitmap* mask, bool hasAlpha) {
  Rgba out;
  out.Width = bitmap.Width();
  out.Height = bitmap.Height();
  out.Pixels.reserve(std::size_t{4} * static_cast<std::size_t>(out.Width * out.Height));
  const framework::TColor key = bitmap.TransparentColor();
  for (int y = 0; y < out.Height; ++y) {
    for (int x = 0; x < out.Width; ++x) {
      const framework::TColor c = bitmap.Pixel(x, y);
      std::uint8_t alpha = 255;
      if (hasAlpha && mask) {
        alpha = static_cast<std::uint8_t>(255 - mask->ScanLine(y)[x]);
      } else if (bitmap.Transparent()) {
        const bool isKey = framework::IsPaletteIndex(key)
                               ? bitmap.PixelValue(x, y) == static_cast<std::uint32_t>(key & 0xFF)
                               : (c & 0xFFFFFF) == key;
        if (isKey) alpha = 0;
      }
      out.Pixels.insert(out.Pixels.end(), {framework::GetRValue(c), framework::GetGValue(c),
                                           framework::GetBValue(c), alpha});
    }
  }
  return out;
}

}  // namespace pngtest

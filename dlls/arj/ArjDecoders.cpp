#include "dlls/arj/ArjDecoders.h"

#include <lha_decoder.h>

#include <memory>
#include <vector>

namespace dlls::arj {
namespace {

constexpr std::size_t kChunk = 1 << 16;

TResult Broken() {
  return {kErrorBrokenArchive, "The member's packed data is damaged"};
}

struct TLhaDecoderFree {
  void operator()(LHADecoder* decoder) const { lha_decoder_free(decoder); }
};

// Reads bits most significant first; past the packed data it reads zeros and counts them.
class TBitReader {
 public:
  explicit TBitReader(const TPackedSource& source) : source_(source), buffer_(kChunk) {}

  std::uint32_t Bits(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 1) | Bit();
    return value;
  }
  std::uint32_t Bit() {
    if (bitsLeft_ == 0) {
      current_ = NextByte();
      bitsLeft_ = 8;
    }
    --bitsLeft_;
    return (current_ >> bitsLeft_) & 1;
  }
  // Whether more was read than the packed data holds (beyond the last byte's padding).
  bool Overrun() const { return overrun_ > 0; }

 private:
  std::uint8_t NextByte() {
    if (at_ == size_) {
      at_ = 0;
      size_ = source_(buffer_.data(), buffer_.size());
      if (size_ == 0) {
        ++overrun_;
        return 0;
      }
    }
    return buffer_[at_++];
  }

  const TPackedSource& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t at_ = 0;
  std::size_t size_ = 0;
  std::uint8_t current_ = 0;
  int bitsLeft_ = 0;
  int overrun_ = 0;
};

// A number in method 4's code: up to (stop - start) one bits, each doubling the base, ended by
// a zero unless all are ones; then as many value bits as the width reached.
std::uint32_t ReadVariable(TBitReader& bits, int start, int stop) {
  std::uint32_t plus = 0;
  std::uint32_t power = 1u << start;
  int width = start;
  for (; width < stop; ++width) {
    if (bits.Bit() == 0) break;
    plus += power;
    power <<= 1;
  }
  return plus + (width != 0 ? bits.Bits(width) : 0);
}

}  // namespace

TResult DecodeHuffman(const TPackedSource& source, std::uint32_t original, const TDataSink& sink) {
  // ARJ's methods 1-3 are -lh7-'s block format with a smaller window, which -lh7- covers.
  char name[] = "-lh7-";
  LHADecoderType* type = lha_decoder_for_name(name);
  if (type == nullptr) return {kErrorMethod, "The LHA decoder for ARJ methods 1-3 is missing"};
  const auto pull = [](void* buffer, std::size_t size, void* data) {
    return (*static_cast<const TPackedSource*>(data))(static_cast<std::uint8_t*>(buffer), size);
  };
  const std::unique_ptr<LHADecoder, TLhaDecoderFree> decoder(
      lha_decoder_new(type, pull, const_cast<TPackedSource*>(&source), original));
  if (!decoder) return {kErrorOutOfMemory, "Cannot start the decoder"};
  std::vector<std::uint8_t> buffer(kChunk);
  std::uint64_t done = 0;
  while (done < original) {
    const std::size_t got = lha_decoder_read(decoder.get(), buffer.data(), buffer.size());
    if (got == 0) return Broken();
    if (TResult result = sink(std::span<const std::uint8_t>(buffer.data(), got)); !result.Ok())
      return result;
    done += got;
  }
  return {};
}

TResult DecodeFastest(const TPackedSource& source, std::uint32_t original, const TDataSink& sink) {
  constexpr std::size_t kHistory = 1 << 15;  // more than the farthest reach (15872)
  constexpr std::uint32_t kThreshold = 3;
  std::vector<std::uint8_t> history(kHistory);
  std::vector<std::uint8_t> out;
  out.reserve(kChunk);
  TBitReader bits(source);
  std::uint64_t done = 0;
  const auto flush = [&]() -> TResult {
    TResult result = sink(out);
    out.clear();
    return result;
  };
  const auto put = [&](std::uint8_t byte) {
    history[done++ & (kHistory - 1)] = byte;
    out.push_back(byte);
  };
  while (done < original) {
    const std::uint32_t code = ReadVariable(bits, 0, 7);
    if (code == 0) {
      put(static_cast<std::uint8_t>(bits.Bits(8)));
    } else {
      std::uint32_t length = code - 1 + kThreshold;
      const std::uint32_t distance = ReadVariable(bits, 9, 13) + 1;
      if (distance > done) return Broken();
      if (length > original - done) length = static_cast<std::uint32_t>(original - done);
      for (std::uint32_t i = 0; i < length; ++i) put(history[(done - distance) & (kHistory - 1)]);
    }
    if (bits.Overrun()) return Broken();
    if (out.size() >= kChunk)
      if (TResult result = flush(); !result.Ok()) return result;
  }
  return flush();
}

}  // namespace dlls::arj

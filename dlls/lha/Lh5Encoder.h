// Our -lh5- compressor: LZSS over an 8 KiB window (hash chains, one step of lazy matching) with
// the matches and literals of each block coded by that block's own static Huffman trees, as
// LHA's -lh5- decoders read them. Bytes are pushed in any pieces; compressed bytes go to a sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace dlls::lha {

class TLh5Encoder {
 public:
  // Receives compressed bytes; answering false stops the encoder (Write and Finish then fail).
  using TSink = std::function<bool(std::span<const std::uint8_t>)>;

  explicit TLh5Encoder(TSink sink);
  TLh5Encoder(const TLh5Encoder&) = delete;
  TLh5Encoder& operator=(const TLh5Encoder&) = delete;

  [[nodiscard]] bool Write(std::span<const std::uint8_t> data);
  // Codes what is left and flushes; the encoder is done afterwards.
  [[nodiscard]] bool Finish();

 private:
  struct TMatch {
    std::uint32_t Length = 0;
    std::uint32_t Distance = 0;
  };

  void Compress(bool finishing);
  void Slide();
  std::uint32_t Hash(std::size_t index) const;
  void Insert(std::size_t index);
  std::size_t CommonLength(std::size_t from, std::size_t index, std::size_t limit) const;
  // The longest match at index that is longer than heldBack (none if there is none).
  TMatch FindMatch(std::size_t index, std::uint32_t heldBack);
  void EmitLiteral(std::uint8_t byte);
  void EmitMatch(const TMatch& match);
  void WriteBlock();
  void PutBits(int count, std::uint32_t value);
  void PutWord(std::uint32_t word, int bytes);
  void FlushBits();
  void FlushOutput();

  TSink sink_;
  bool failed_ = false;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // Input: pos_ is the next byte to code, end_ the end of what was pushed.
  std::vector<std::uint8_t> buffer_;
  std::size_t end_ = 0;
  std::size_t pos_ = 0;
  // Positions in buffer_ by hash of their first three bytes, and each one's predecessor with
  // the same hash by position modulo the window (kNone for none).
  std::vector<std::uint32_t> head_;
  std::vector<std::uint32_t> chain_;
  // The match found at the previous position, held back for one step of lazy matching.
  bool pending_ = false;
  TMatch pendingMatch_;
  // The block being collected.
  std::vector<std::uint16_t> codes_;
  std::vector<std::uint16_t> offsets_;
  // Bits and bytes of output.
  std::uint64_t bitBuffer_ = 0;
  int bitCount_ = 0;
  std::vector<std::uint8_t> out_;  // a fixed buffer, sent to the sink when full
  std::size_t outSize_ = 0;
};

}  // namespace dlls::lha

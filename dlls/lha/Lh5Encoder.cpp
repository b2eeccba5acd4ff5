#include "dlls/lha/Lh5Encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "dlls/lha/Huffman.h"

namespace dlls::lha {
namespace {

constexpr std::size_t kWindow = 8192;  // 2^13: the offsets -lh5- can code are below it
constexpr std::uint32_t kMaxMatch = 256;
constexpr std::uint32_t kThreshold = 3;  // the shortest match worth a code
constexpr std::size_t kChunk = 1 << 18;  // input taken between two slides of the buffer
constexpr std::size_t kSlack = 8;        // match comparison reads a word past the input's end
constexpr std::size_t kHashBits = 14;
// The search effort, about zlib's level 5 (a chain of 8 KiB holds fewer candidates worth trying
// than one of 32 KiB): chains are cut after kMaxChain candidates (a quarter of that when the
// held-back match is already kGoodMatch long), a match of kNiceMatch ends the search, and one of
// kLazyLimit is taken without looking one byte further.
constexpr int kMaxChain = 48;
constexpr std::uint32_t kGoodMatch = 8;
constexpr std::uint32_t kNiceMatch = 64;
constexpr std::uint32_t kLazyLimit = 16;
constexpr std::size_t kBlockCodes = 32768;  // the block size field holds at most 65535
constexpr std::size_t kOutputChunk = 1 << 16;

// The three trees of a block: characters and lengths (c), offset bit counts (p), and the tree
// that codes the c lengths (t), with the bits of their sizes and the widest code they allow.
constexpr int kNC = 256 + kMaxMatch - kThreshold + 1;  // 510
constexpr int kNP = 14;
constexpr int kNT = 19;
constexpr int kCBits = 9;
constexpr int kPBits = 4;
constexpr int kTBits = 5;
constexpr int kMaxCodeBits = 16;

int BitLength(std::uint32_t value) {
  int bits = 0;
  while (value != 0) {
    ++bits;
    value >>= 1;
  }
  return bits;
}

// The number of leading entries up to the last non-zero length.
int UsedCount(const std::vector<std::uint8_t>& lengths) {
  int count = static_cast<int>(lengths.size());
  while (count > 0 && lengths[count - 1] == 0) --count;
  return count;
}

// The only used symbol of a frequency table, or 0 when none is used.
int OnlySymbol(std::span<const std::uint32_t> freq) {
  for (std::size_t i = 0; i < freq.size(); ++i)
    if (freq[i] != 0) return static_cast<int>(i);
  return 0;
}

// Walks runs of zero lengths in the c lengths the way they are coded with the t tree: a single
// or double zero as t symbol 0 each, 3..18 zeros as symbol 1 and 4 bits, 19 as symbols 0 and 1,
// 20..531 as symbol 2 and 9 bits. visit(tSymbol, extraBits, extraValue).
template <class TVisit>
void WalkCLengths(const std::vector<std::uint8_t>& cLengths, TVisit visit) {
  const int n = UsedCount(cLengths);
  for (int i = 0; i < n;) {
    const int length = cLengths[i++];
    if (length != 0) {
      visit(length + 2, 0, 0u);
      continue;
    }
    unsigned run = 1;
    while (i < n && cLengths[i] == 0) {
      ++i;
      ++run;
    }
    if (run <= 2) {
      for (unsigned k = 0; k < run; ++k) visit(0, 0, 0u);
    } else if (run <= 18) {
      visit(1, 4, run - 3);
    } else if (run == 19) {
      visit(0, 0, 0u);
      visit(1, 4, 15u);
    } else {
      visit(2, kCBits, run - 20);
    }
  }
}

}  // namespace

TLh5Encoder::TLh5Encoder(TSink sink)
    : sink_(std::move(sink)),
      buffer_(kWindow + 1 + kMaxMatch + kChunk + kSlack),
      head_(std::size_t{1} << kHashBits, kNone),
      chain_(kWindow, kNone),
      out_(kOutputChunk) {
  codes_.reserve(kBlockCodes);
  offsets_.reserve(kBlockCodes);
}

bool TLh5Encoder::Write(std::span<const std::uint8_t> data) {
  while (!data.empty() && !failed_) {
    if (end_ == buffer_.size() - kSlack) {
      Compress(false);
      Slide();
    }
    const std::size_t take = std::min(data.size(), buffer_.size() - kSlack - end_);
    std::memcpy(buffer_.data() + end_, data.data(), take);
    end_ += take;
    data = data.subspan(take);
  }
  return !failed_;
}

bool TLh5Encoder::Finish() {
  Compress(true);
  if (!codes_.empty()) WriteBlock();
  FlushBits();
  FlushOutput();
  return !failed_;
}

void TLh5Encoder::Compress(bool finishing) {
  // Without finishing, a full match length stays ahead so that every match can be found whole.
  const std::size_t keep = finishing ? 0 : kMaxMatch;
  while (!failed_ && end_ - pos_ > keep) {
    TMatch current;
    if (pending_ && pendingMatch_.Length >= kLazyLimit) {
      Insert(pos_);
    } else {
      current = FindMatch(pos_, pending_ ? pendingMatch_.Length : 0);
    }
    if (pending_) {
      if (pendingMatch_.Length >= kThreshold && current.Length <= pendingMatch_.Length) {
        EmitMatch(pendingMatch_);
        const std::size_t next = pos_ - 1 + pendingMatch_.Length;
        for (std::size_t i = pos_ + 1; i < next; ++i) Insert(i);
        pos_ = next;
        pending_ = false;
        continue;
      }
      EmitLiteral(buffer_[pos_ - 1]);
    }
    pendingMatch_ = current;
    pending_ = true;
    ++pos_;
  }
  if (finishing && pending_) {
    // At the very end the held-back position has too few bytes left for a match.
    EmitLiteral(buffer_[pos_ - 1]);
    pending_ = false;
  }
}

void TLh5Encoder::Slide() {
  // Keeps the window behind the held-back position. Whole windows are dropped, so a position's
  // chain slot stays the same; positions that fall out of the buffer become kNone.
  const std::size_t keepFrom = pos_ > kWindow + 1 ? (pos_ - kWindow - 1) & ~(kWindow - 1) : 0;
  if (keepFrom == 0) return;
  std::memmove(buffer_.data(), buffer_.data() + keepFrom, end_ - keepFrom);
  pos_ -= keepFrom;
  end_ -= keepFrom;
  const auto shift = [keepFrom](std::vector<std::uint32_t>& positions) {
    for (std::uint32_t& position : positions)
      position = position != kNone && position >= keepFrom
                     ? position - static_cast<std::uint32_t>(keepFrom)
                     : kNone;
  };
  shift(head_);
  shift(chain_);
}

std::uint32_t TLh5Encoder::Hash(std::size_t index) const {
  const std::uint32_t value = buffer_[index] | (std::uint32_t{buffer_[index + 1]} << 8) |
                              (std::uint32_t{buffer_[index + 2]} << 16);
  return (value * 2654435761u) >> (32 - kHashBits);
}

void TLh5Encoder::Insert(std::size_t index) {
  if (end_ - index < kThreshold) return;
  const std::uint32_t hash = Hash(index);
  chain_[index & (kWindow - 1)] = head_[hash];
  head_[hash] = static_cast<std::uint32_t>(index);
}

std::size_t TLh5Encoder::CommonLength(std::size_t from, std::size_t index,
                                      std::size_t limit) const {
  // Eight bytes at a time; the slack behind the input makes the last word safe to read.
  const std::uint8_t* a = buffer_.data() + from;
  const std::uint8_t* b = buffer_.data() + index;
  for (std::size_t length = 0; length < limit; length += 8) {
    std::uint64_t x = 0, y = 0;
    std::memcpy(&x, a + length, 8);
    std::memcpy(&y, b + length, 8);
    if (x != y) {
      // The first byte in memory is the lowest of the word on little-endian machines.
      const int same = std::endian::native == std::endian::little ? std::countr_zero(x ^ y)
                                                                  : std::countl_zero(x ^ y);
      return std::min(limit, length + static_cast<std::size_t>(same / 8));
    }
  }
  return limit;
}

TLh5Encoder::TMatch TLh5Encoder::FindMatch(std::size_t index, std::uint32_t heldBack) {
  TMatch best;
  const std::size_t available = std::min<std::size_t>(kMaxMatch, end_ - index);
  if (available < kThreshold) return best;
  std::uint32_t candidate = head_[Hash(index)];
  Insert(index);
  const std::size_t nice = std::min<std::size_t>(kNiceMatch, available);
  // Only a match longer than the held-back one is of use.
  std::size_t bestLength = std::max<std::size_t>(heldBack, kThreshold - 1);
  if (bestLength >= available) return best;
  int left = heldBack >= kGoodMatch ? kMaxChain / 4 : kMaxChain;
  // Distances stay below the window, so a chain entry is never one overwritten by a newer one.
  for (; left > 0 && candidate != kNone && index - candidate < kWindow; --left) {
    const std::size_t from = candidate;
    candidate = chain_[from & (kWindow - 1)];
    // The byte that would make it longer, then the first two, before comparing all.
    if (buffer_[from + bestLength] != buffer_[index + bestLength] ||
        buffer_[from] != buffer_[index] || buffer_[from + 1] != buffer_[index + 1])
      continue;
    const std::size_t length = CommonLength(from, index, available);
    if (length > bestLength) {
      bestLength = length;
      best.Length = static_cast<std::uint32_t>(length);
      best.Distance = static_cast<std::uint32_t>(index - from);
      if (length >= nice || length == available) break;
    }
  }
  if (best.Length < kThreshold) best = TMatch{};
  return best;
}

void TLh5Encoder::EmitLiteral(std::uint8_t byte) {
  codes_.push_back(byte);
  if (codes_.size() == kBlockCodes) WriteBlock();
}

void TLh5Encoder::EmitMatch(const TMatch& match) {
  codes_.push_back(static_cast<std::uint16_t>(256 + match.Length - kThreshold));
  offsets_.push_back(static_cast<std::uint16_t>(match.Distance - 1));
  if (codes_.size() == kBlockCodes) WriteBlock();
}

// Inline: called a few times per code of a block.
inline void TLh5Encoder::PutBits(int count, std::uint32_t value) {
  // At most 31 bits at a time and fewer than 32 held, so 64 bits never overflow; bits above the
  // held ones are left to shift out.
  bitBuffer_ = (bitBuffer_ << count) | (value & ((1u << count) - 1));
  bitCount_ += count;
  if (bitCount_ < 32) return;
  bitCount_ -= 32;
  PutWord(static_cast<std::uint32_t>(bitBuffer_ >> bitCount_), 4);
}

// The first bytes (of four) of a word, the highest first.
inline void TLh5Encoder::PutWord(std::uint32_t word, int bytes) {
  if (outSize_ + 4 > out_.size()) FlushOutput();
  for (int i = 0; i < bytes; ++i)
    out_[outSize_++] = static_cast<std::uint8_t>(word >> (24 - 8 * i));
}

void TLh5Encoder::FlushBits() {
  if (bitCount_ % 8 != 0) PutBits(8 - bitCount_ % 8, 0);
  if (bitCount_ > 0)
    PutWord(static_cast<std::uint32_t>(bitBuffer_ << (32 - bitCount_)), bitCount_ / 8);
  bitCount_ = 0;
}

void TLh5Encoder::WriteBlock() {
  std::vector<std::uint32_t> cFreq(kNC, 0), pFreq(kNP, 0);
  for (std::uint16_t code : codes_) ++cFreq[code];
  for (std::uint16_t offset : offsets_) ++pFreq[BitLength(offset)];
  const std::vector<std::uint8_t> cLengths = HuffmanLengths(cFreq, kMaxCodeBits);
  const std::vector<std::uint8_t> pLengths = HuffmanLengths(pFreq, kMaxCodeBits);
  const std::vector<std::uint16_t> cCodes = CanonicalCodes(cLengths);
  const std::vector<std::uint16_t> pCodes = CanonicalCodes(pLengths);

  // A tree of lengths (t or p): 3 bits per length up to 6, longer ones as 7 plus that many
  // more ones and a zero; after the third t length, a 2-bit count of zero lengths that follow.
  const auto putTreeLengths = [this](const std::vector<std::uint8_t>& lengths, int countBits,
                                     int special) {
    const int n = UsedCount(lengths);
    PutBits(countBits, static_cast<std::uint32_t>(n));
    for (int i = 0; i < n;) {
      const int length = lengths[i++];
      if (length <= 6) {
        PutBits(3, static_cast<std::uint32_t>(length));
      } else {
        PutBits(length - 3, (1u << (length - 3)) - 2);
      }
      if (i == special) {
        int zeros = 0;
        while (i < n && i < 6 && lengths[i] == 0) {
          ++i;
          ++zeros;
        }
        PutBits(2, static_cast<std::uint32_t>(zeros));
      }
    }
  };

  PutBits(16, static_cast<std::uint32_t>(codes_.size()));
  if (UsedCount(cLengths) == 0) {
    // One character or length only: empty t and c trees naming it.
    PutBits(kTBits, 0);
    PutBits(kTBits, 0);
    PutBits(kCBits, 0);
    PutBits(kCBits, static_cast<std::uint32_t>(OnlySymbol(cFreq)));
  } else {
    std::vector<std::uint32_t> tFreq(kNT, 0);
    WalkCLengths(cLengths, [&](int symbol, int, std::uint32_t) { ++tFreq[symbol]; });
    const std::vector<std::uint8_t> tLengths = HuffmanLengths(tFreq, kMaxCodeBits);
    const std::vector<std::uint16_t> tCodes = CanonicalCodes(tLengths);
    if (UsedCount(tLengths) == 0) {
      PutBits(kTBits, 0);
      PutBits(kTBits, static_cast<std::uint32_t>(OnlySymbol(tFreq)));
    } else {
      putTreeLengths(tLengths, kTBits, 3);
    }
    PutBits(kCBits, static_cast<std::uint32_t>(UsedCount(cLengths)));
    WalkCLengths(cLengths, [&](int symbol, int extraBits, std::uint32_t extra) {
      PutBits(tLengths[symbol], tCodes[symbol]);
      if (extraBits != 0) PutBits(extraBits, extra);
    });
  }
  if (UsedCount(pLengths) == 0) {
    PutBits(kPBits, 0);
    PutBits(kPBits, static_cast<std::uint32_t>(OnlySymbol(pFreq)));
  } else {
    putTreeLengths(pLengths, kPBits, -1);
  }

  std::size_t nextOffset = 0;
  for (std::uint16_t code : codes_) {
    PutBits(cLengths[code], cCodes[code]);
    if (code < 256) continue;
    const std::uint32_t offset = offsets_[nextOffset++];
    const int bits = BitLength(offset);
    // The offset's bit count and then its bits below the highest, at most 16 + 12 bits at once.
    const int extra = bits > 1 ? bits - 1 : 0;
    PutBits(pLengths[bits] + extra,
            (std::uint32_t{pCodes[bits]} << extra) | (offset & ((1u << extra) - 1)));
  }
  codes_.clear();
  offsets_.clear();
}

void TLh5Encoder::FlushOutput() {
  // After a failure the bytes are dropped: nothing more goes to the sink.
  if (outSize_ != 0 && !failed_ && !sink_(std::span<const std::uint8_t>(out_.data(), outSize_)))
    failed_ = true;
  outSize_ = 0;
}

}  // namespace dlls::lha

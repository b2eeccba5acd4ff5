/*
 * TGLDCustomReadStream reads big-endian values and blocks between StartRead and FinishRead. It
 * reads through its own buffer, or straight from a memory stream's memory. A failed read answers 0
 * or null and sets endOfData_, while a zero-size request or a DoProgress that returns false sets
 * stopped_. TGLDCustomWriteStream gathers small writes until Flush. Both use TGLDProgress, which
 * splits 0 to 99 into phases and hands out only rising values.
 */
#include "png/DORStream.h"

#include <algorithm>
#include <cstring>

namespace gldpng {

using framework::TSeekOrigin;

// --- TGLDProgress ---

int TGLDProgress::Reset() {
  base_ = last_ = share_ = 0;
  // 99 leaves the last step to End, which alone offers 100.
  remaining_ = 99;
  kind_ = pkUnits;
  units_ = 1;
  phaseStart_ = 0;
  return 0;
}

void TGLDProgress::OpenPhase(TPhaseKind kind, std::int64_t units, int percent,
                             std::int64_t startPosition) {
  base_ += share_;
  remaining_ -= share_;
  // Each phase takes a percentage of what earlier phases left. After Reset, 40 gives a share of 39
  // (40·99/100). A following phase with 0 starts at 39 and takes all 60 points left.
  share_ = (percent <= 0 || percent >= 100) ? remaining_ : percent * remaining_ / 100;
  kind_ = kind;
  units_ = units <= 0 ? 1 : units;
  phaseStart_ = startPosition;
}

int TGLDProgress::Step(std::int64_t stepOrPosition, std::int64_t dataSize) {
  std::int64_t value = 0;
  if (kind_ == pkUnits) {
    // A unit phase scales the step by the unit count: step 5 of 10 units with a share of 39 gives
    // 19. A byte phase scales the distance past the phase start by the data size. Clamping keeps
    // the value inside the share.
    value = share_ * stepOrPosition / units_;
  } else if (dataSize > 0) {
    value = share_ * (stepOrPosition - phaseStart_) / dataSize;
  }
  return Offer(base_ + static_cast<int>(std::clamp<std::int64_t>(value, 0, share_)));
}

int TGLDProgress::End() {
  return Offer(100);
}

int TGLDProgress::Offer(int value) {
  // A value not above the last one answers -1, which Report ignores, so DoProgress sees each value
  // once and in rising order.
  if (value <= last_) return -1;
  last_ = value;
  return value;
}

// --- TGLDCustomReadStream ---

TGLDCustomReadStream::TGLDCustomReadStream() = default;
TGLDCustomReadStream::~TGLDCustomReadStream() = default;

void TGLDCustomReadStream::StartRead(framework::TStream& stream, std::int64_t count) {
  stream_ = &stream;
  startPosition_ = stream.Position();
  // Never trust a count beyond what the stream holds: reads stop at its real end.
  const std::int64_t available = stream.Size() - startPosition_;
  // A count of 0 or less means the rest of the stream. At position 200 of 1000 bytes, a count of
  // 5000 also becomes 800.
  dataSize_ = count > 0 ? std::min(count, available) : available;
  position_ = 0;
  buffered_ = 0;
  endOfData_ = dataSize_ <= 0;
  stopped_ = false;
  macBinarySkipped_ = false;
  memory_ = nullptr;
  if (auto* memoryStream = dynamic_cast<framework::TCustomMemoryStream*>(&stream)) {
    memory_ = memoryStream->Memory() + startPosition_;
    readPtr_ = memory_;
    buffered_ = std::max<std::int64_t>(dataSize_, 0);
  } else {
    // The buffer is allocated once and kept until FinishRead releases it.
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
    readPtr_ = buffer_.get();
    if (!endOfData_) Refill();
  }
  // When SkipMacBinary is set, there are more than 128 bytes of data, and the bytes at offsets 0
  // and 74 are zero, the first 128 bytes are skipped as a MacBinary header.
  if (SkipMacBinary && dataSize_ > 128 && buffered_ > 74 && readPtr_[0] == 0 && readPtr_[74] == 0) {
    Skip(128);
    macBinarySkipped_ = true;
  }
}

void TGLDCustomReadStream::FinishRead() {
  buffer_.reset();
  memory_ = nullptr;
  buffered_ = 0;
  // The underlying stream has been read ahead into the buffer, or not moved at all for memory, so
  // it is set back to just past the consumed bytes.
  if (stream_) stream_->Seek(startPosition_ + position_, TSeekOrigin::soBeginning);
  stream_ = nullptr;
}

void TGLDCustomReadStream::Refill() {
  // Reads only into the buffer's free part and never past dataSize_, since position_ plus
  // buffered_ bytes are already taken.
  const std::int64_t want = std::min(kBufferSize - buffered_, dataSize_ - position_ - buffered_);
  if (want <= 0) return;
  buffered_ += stream_->Read(buffer_.get() + buffered_, want);
}

bool TGLDCustomReadStream::Ensure(std::int64_t n) {
  if (buffered_ >= n) return true;
  if (memory_) return false;
  // Leftover bytes move to the front so that n bytes lie together after the refill. A memory
  // stream already holds everything, so a shortfall there is final.
  std::memmove(buffer_.get(), readPtr_, static_cast<std::size_t>(buffered_));
  readPtr_ = buffer_.get();
  Refill();
  return buffered_ >= n;
}

bool TGLDCustomReadStream::Admit(std::int64_t n) {
  if (Blocked()) return false;
  if (!CanRead(n) || !Ensure(n)) {
    endOfData_ = true;
    return false;
  }
  return true;
}

std::uint8_t TGLDCustomReadStream::ReadByte() {
  if (!Admit(1)) return 0;
  const std::uint8_t v = readPtr_[0];
  Consume(1);
  return v;
}

std::uint16_t TGLDCustomReadStream::ReadWord() {
  if (!Admit(2)) return 0;
  // Big-endian: the bytes 01 02 give 0x0102.
  const auto v = static_cast<std::uint16_t>((readPtr_[0] << 8) | readPtr_[1]);
  Consume(2);
  return v;
}

std::uint32_t TGLDCustomReadStream::ReadDWord() {
  if (!Admit(4)) return 0;
  const std::uint32_t v = (static_cast<std::uint32_t>(readPtr_[0]) << 24) | (readPtr_[1] << 16) |
                          (readPtr_[2] << 8) | readPtr_[3];
  Consume(4);
  return v;
}

std::int64_t TGLDCustomReadStream::ReadBlock(void* dest, std::int64_t n) {
  if (n <= 0) {
    stopped_ = true;
    return 0;
  }
  if (Blocked()) return 0;
  if (!CanRead(n)) {
    endOfData_ = true;
    return 0;
  }
  auto* out = static_cast<std::uint8_t*>(dest);
  if (n > buffered_ && !memory_) {
    // Take what is buffered, let all but the last buffer's worth bypass the buffer, then
    // refill and take the rest from it.
    const std::int64_t head = buffered_;
    std::memcpy(out, readPtr_, static_cast<std::size_t>(head));
    Consume(head);
    // With 100 bytes buffered and n equal to 100 plus three buffers' worth: 100 bytes come from
    // the buffer, two buffers' worth are read directly, and the last buffer's worth comes after
    // one refill.
    const std::int64_t direct = n - head - kBufferSize;
    if (direct > 0) {
      if (stream_->Read(out + head, direct) != direct) {
        endOfData_ = true;
        return 0;
      }
      position_ += direct;
    }
    const std::int64_t done = head + std::max<std::int64_t>(direct, 0);
    readPtr_ = buffer_.get();
    Refill();
    if (buffered_ < n - done) {
      endOfData_ = true;
      return 0;
    }
    std::memcpy(out + done, readPtr_, static_cast<std::size_t>(n - done));
    Consume(n - done);
    return n;
  }
  if (n > buffered_) {
    endOfData_ = true;
    return 0;
  }
  std::memcpy(out, readPtr_, static_cast<std::size_t>(n));
  Consume(n);
  return n;
}

const std::uint8_t* TGLDCustomReadStream::ReadInPlace(std::int64_t n, std::int64_t& got) {
  got = 0;
  if (n <= 0) {
    stopped_ = true;
    return nullptr;
  }
  if (Blocked()) return nullptr;
  if (!CanRead(n) || !Ensure(1)) {
    endOfData_ = true;
    return nullptr;
  }
  // Answers at most what is buffered, possibly fewer than n. In buffered mode the pointer is good
  // only until the next refill or move.
  got = std::min(n, buffered_);
  const std::uint8_t* data = readPtr_;
  Consume(got);
  return data;
}

bool TGLDCustomReadStream::Skip(std::int64_t n) {
  if (n <= 0) {
    stopped_ = true;
    return false;
  }
  if (Blocked()) return false;
  if (!CanRead(n)) {
    endOfData_ = true;
    return false;
  }
  if (n <= buffered_) {
    Consume(n);
    return true;
  }
  // The buffered bytes count as part of n. The stream is moved to the absolute position, so the
  // next read refills from there.
  position_ += n;
  buffered_ = 0;
  readPtr_ = buffer_.get();
  stream_->Seek(startPosition_ + position_, TSeekOrigin::soBeginning);
  return true;
}

void TGLDCustomReadStream::ResetProgress() {
  Report(progress_.Reset());
}

void TGLDCustomReadStream::OpenPhase(TGLDProgress::TPhaseKind kind, std::int64_t units,
                                     int percent) {
  progress_.OpenPhase(kind, units, percent, position_);
}

void TGLDCustomReadStream::ReportProgress(std::int64_t step) {
  Report(progress_.Step(step, dataSize_));
}

void TGLDCustomReadStream::EndProgress() {
  Report(progress_.End());
}

void TGLDCustomReadStream::Report(int value) {
  // A value of -1 means no new value. A DoProgress that answers false sets stopped_.
  if (value >= 0 && !DoProgress(value)) stopped_ = true;
}

bool TGLDCustomReadStream::DoProgress(int) {
  return true;
}

// --- TGLDCustomWriteStream ---

TGLDCustomWriteStream::TGLDCustomWriteStream()
    : buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize)) {}
TGLDCustomWriteStream::~TGLDCustomWriteStream() = default;

void TGLDCustomWriteStream::StartWrite(framework::TStream& stream) {
  stream_ = &stream;
  used_ = 0;
  total_ = 0;
  stopped_ = false;
}

void TGLDCustomWriteStream::WriteBlock(const void* data, std::int64_t n) {
  if (n <= 0) {
    stopped_ = true;
    return;
  }
  if (stopped_) return;
  if (n < kDirectBlock) {
    // Small blocks are gathered, and the buffer is flushed first when a block would pass
    // kBufferSize - 1 bytes.
    if (used_ + n > kBufferSize - 1) Flush();
    std::memcpy(buffer_.get() + used_, data, static_cast<std::size_t>(n));
    used_ += n;
    return;
  }
  // A large block flushes what was gathered first, which keeps the byte order, then goes straight
  // to the stream.
  Flush();
  stream_->WriteBuffer(data, n);
  total_ += n;
}

void TGLDCustomWriteStream::WriteDWord(std::uint32_t value) {
  if (stopped_) return;
  if (used_ + 4 > kBufferSize - 1) Flush();
  std::uint8_t* p = buffer_.get() + used_;
  p[0] = static_cast<std::uint8_t>(value >> 24);
  p[1] = static_cast<std::uint8_t>(value >> 16);
  p[2] = static_cast<std::uint8_t>(value >> 8);
  p[3] = static_cast<std::uint8_t>(value);
  used_ += 4;
}

void TGLDCustomWriteStream::Flush() {
  if (used_ <= 0) return;
  stream_->WriteBuffer(buffer_.get(), used_);
  total_ += used_;
  used_ = 0;
}

void TGLDCustomWriteStream::ResetProgress() {
  Report(progress_.Reset());
}

void TGLDCustomWriteStream::OpenPhase(std::int64_t units, int percent) {
  progress_.OpenPhase(TGLDProgress::pkUnits, units, percent, 0);
}

void TGLDCustomWriteStream::ReportProgress(std::int64_t step) {
  Report(progress_.Step(step, 0));
}

void TGLDCustomWriteStream::EndProgress() {
  Report(progress_.End());
}

void TGLDCustomWriteStream::Report(int value) {
  if (value >= 0 && !DoProgress(value)) stopped_ = true;
}

bool TGLDCustomWriteStream::DoProgress(int) {
  return true;
}

// --- graphic layers ---

void BitmapProgress(framework::TBitmap* bitmap, int percent) {
  if (!bitmap) return;
  // A value of 0 or less is starting, 1 to 99 is running, and 100 or more is ending. The value is
  // capped at 100 for the byte-sized argument.
  const framework::TProgressStage stage = percent <= 0    ? framework::psStarting
                                          : percent < 100 ? framework::psRunning
                                                          : framework::psEnding;
  bitmap->Progress(bitmap, stage, static_cast<std::uint8_t>(std::min(percent, 100)), false,
                   framework::TRect{}, std::string());
}

bool TGLDCustomGraphicReadStream::DoProgress(int percent) {
  BitmapProgress(bitmap_, percent);
  return true;  // the framework's progress event cannot ask to stop
}

bool TGLDCustomGraphicWriteStream::DoProgress(int percent) {
  BitmapProgress(bitmap_, percent);
  return true;
}

}  // namespace gldpng

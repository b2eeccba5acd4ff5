// Buffered big-endian byte streams under the PNG reader and writer: end-of-data and stop flags,
// reads served in place from in-memory streams, and progress counted in phases.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/Bitmap.h"
#include "framework/Classes.h"
#include "framework/Streams.h"

namespace gldpng {

// Splits the range 0..100 into phases and reports a value only when it grows.
class TGLDProgress {
 public:
  enum TPhaseKind { pkBytes = 0, pkUnits = 1 };

  // Starts over at 0 with 99 points to share out; returns the value to report (0).
  int Reset();
  // Opens the next phase worth percent of what remains (all of it for 0 or 100 and above).
  void OpenPhase(TPhaseKind kind, std::int64_t units, int percent, std::int64_t startPosition);
  // The value to report for a step of a unit phase or a byte position of a byte phase, or -1
  // when it has not grown since the last report.
  int Step(std::int64_t stepOrPosition, std::int64_t dataSize);
  // 100, unless it was already reported.
  int End();

 private:
  int Offer(int value);

  int base_ = 0;
  int last_ = 0;
  int share_ = 0;
  int remaining_ = 99;
  TPhaseKind kind_ = pkUnits;
  std::int64_t units_ = 1;
  std::int64_t phaseStart_ = 0;
};

class TGLDCustomReadStream : public framework::TObject {
 public:
  static constexpr std::int64_t kBufferSize = 65536;

  TGLDCustomReadStream();
  ~TGLDCustomReadStream() override;
  TGLDCustomReadStream(const TGLDCustomReadStream&) = delete;
  TGLDCustomReadStream& operator=(const TGLDCustomReadStream&) = delete;
  std::string ClassName() const override { return "TGLDCustomReadStream"; }

  bool SkipMacBinary = false;
  bool MacBinarySkipped() const { return macBinarySkipped_; }
  bool EndOfData() const { return endOfData_; }
  bool Stopped() const { return stopped_; }
  std::int64_t DataSize() const { return dataSize_; }
  std::int64_t Position() const { return position_; }

  // Begins a run over count bytes of stream from its position (the rest of it when count <= 0).
  void StartRead(framework::TStream& stream, std::int64_t count);
  // Frees the buffer and leaves the stream right after the bytes consumed.
  void FinishRead();

  // Each read checks the data size first; past it, the end-of-data flag is set and 0 returned.
  std::uint8_t ReadByte();
  std::uint16_t ReadWord();
  std::uint32_t ReadDWord();
  // Returns the bytes read: n, or 0 on end of data, stop, or n == 0 (which sets the stop flag).
  std::int64_t ReadBlock(void* dest, std::int64_t n);
  // Up to n bytes, served in place from the buffer or the stream's memory; valid until the next
  // read. Same flags as ReadBlock.
  const std::uint8_t* ReadInPlace(std::int64_t n, std::int64_t& got);
  bool Skip(std::int64_t n);
  // Whether n more bytes lie within the data size.
  bool CanRead(std::int64_t n) const { return n >= 0 && n <= dataSize_ - position_; }
  // For in-memory streams, the unread rest of the data in place (true); false otherwise.
  bool UnreadInPlace(const std::uint8_t*& data, std::int64_t& size) const {
    if (!memory_) return false;
    data = readPtr_;
    size = dataSize_ - position_;
    return true;
  }

 protected:
  // Progress, on top of TGLDProgress, passed on through DoProgress.
  void ResetProgress();
  void OpenPhase(TGLDProgress::TPhaseKind kind, std::int64_t units, int percent);
  void ReportProgress(std::int64_t step);
  void EndProgress();
  // Receives each new progress value; returns false to stop the run.
  virtual bool DoProgress(int percent);

  // While one lives, reads go on past a stop: for reads that belong before it.
  class TStopLifted {
   public:
    explicit TStopLifted(TGLDCustomReadStream& stream) : stream_(stream), was_(stream.stopped_) {
      stream.stopped_ = false;
    }
    ~TStopLifted() { stream_.stopped_ = stream_.stopped_ || was_; }
    TStopLifted(const TStopLifted&) = delete;
    TStopLifted& operator=(const TStopLifted&) = delete;

   private:
    TGLDCustomReadStream& stream_;
    bool was_;
  };

 private:
  bool Blocked() const { return endOfData_ || stopped_; }
  bool Admit(std::int64_t n);
  // Makes at least n (<= kBufferSize) bytes buffered, moving leftovers to the buffer's start.
  bool Ensure(std::int64_t n);
  void Refill();
  void Consume(std::int64_t n) {
    readPtr_ += n;
    buffered_ -= n;
    position_ += n;
  }
  void Report(int value);

  framework::TStream* stream_ = nullptr;
  const std::uint8_t* memory_ = nullptr;  // set for in-memory streams
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::int64_t startPosition_ = 0;
  std::int64_t dataSize_ = 0;
  std::int64_t position_ = 0;
  const std::uint8_t* readPtr_ = nullptr;
  std::int64_t buffered_ = 0;
  bool endOfData_ = false;
  bool stopped_ = false;
  bool macBinarySkipped_ = false;
  TGLDProgress progress_;
};

class TGLDCustomWriteStream : public framework::TObject {
 public:
  static constexpr std::int64_t kBufferSize = 65536;
  static constexpr std::int64_t kDirectBlock = 65520;

  TGLDCustomWriteStream();
  ~TGLDCustomWriteStream() override;
  TGLDCustomWriteStream(const TGLDCustomWriteStream&) = delete;
  TGLDCustomWriteStream& operator=(const TGLDCustomWriteStream&) = delete;
  std::string ClassName() const override { return "TGLDCustomWriteStream"; }

  bool Stopped() const { return stopped_; }
  std::int64_t Total() const { return total_; }

  void StartWrite(framework::TStream& stream);
  void WriteBlock(const void* data, std::int64_t n);
  void WriteDWord(std::uint32_t value);
  void Flush();

 protected:
  void ResetProgress();
  void OpenPhase(std::int64_t units, int percent);
  void ReportProgress(std::int64_t step);
  void EndProgress();
  virtual bool DoProgress(int percent);

 private:
  void Report(int value);

  framework::TStream* stream_ = nullptr;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::int64_t used_ = 0;
  std::int64_t total_ = 0;
  bool stopped_ = false;
  TGLDProgress progress_;
};

// Routes progress to the bitmap's progress event: psStarting at 0, psRunning up to 99,
// psEnding at 100.
void BitmapProgress(framework::TBitmap* bitmap, int percent);

class TGLDCustomGraphicReadStream : public TGLDCustomReadStream {
 public:
  TGLDCustomGraphicReadStream() { SkipMacBinary = true; }
  std::string ClassName() const override { return "TGLDCustomGraphicReadStream"; }

 protected:
  bool DoProgress(int percent) override;
  framework::TBitmap* bitmap_ = nullptr;
};

class TGLDCustomGraphicWriteStream : public TGLDCustomWriteStream {
 public:
  std::string ClassName() const override { return "TGLDCustomGraphicWriteStream"; }

 protected:
  bool DoProgress(int percent) override;
  framework::TBitmap* bitmap_ = nullptr;
};

}  // namespace gldpng
